# Debian's hardening, as a distribution's package build gets it from dpkg-buildflags with every
# feature on (hardening=+all): format-string checks, _FORTIFY_SOURCE, the strong stack protector,
# relocations read-only and bound at start (-z relro, -z now), and position-independent programs.
# Only the hardening is taken: the build type keeps its own optimisation and debug information.
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g|-O.*|-ffile-prefix-map=.*)$")
  set(debian_${kind} ${flags})
endforeach()
add_compile_options(${debian_CPPFLAGS} ${debian_CXXFLAGS})
add_link_options(${debian_LDFLAGS})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
string(JOIN " " shown ${debian_CPPFLAGS} ${debian_CXXFLAGS} ${debian_LDFLAGS})
message(STATUS "Debian's hardening: ${shown}, PIE")
