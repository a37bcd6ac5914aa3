-- The suite's sink is the only one: none of the machine's sound cards or cameras, and no portal
-- (it needs a session bus, and WirePlumber ends without one).
function alsa_monitor.enable() end
function v4l2_monitor.enable() end
function libcamera_monitor.enable() end
default_access.properties["enable-flatpak-portal"] = false
