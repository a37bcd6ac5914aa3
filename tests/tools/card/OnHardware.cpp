// PulseAudio turns timer-based scheduling off when it finds itself in a virtual machine (CPUID,
// DMI), as the suite's machines are; a desktop on a PC has it on. Preloaded into the suite's
// private server, this library tells it that it is not.
extern "C" bool pa_running_in_vm() { return false; }
