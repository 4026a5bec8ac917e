# Writes and installs the desktop entry for the prefix being installed to.
# Under /usr and /usr/local the session's command path finds `pipkin`; for
# another prefix (~/.local, /opt/...) it may not hold that bin/, so the
# entry names the program in full.
# In: PIPKIN_DESKTOP_TEMPLATE, PIPKIN_DESKTOP_ENTRY, PIPKIN_BIN_DIR and
# PIPKIN_APPLICATIONS_DIR (relative to the prefix unless absolute).
set(bin_dir "${PIPKIN_BIN_DIR}")
if(NOT IS_ABSOLUTE "${bin_dir}")
  set(bin_dir "${CMAKE_INSTALL_PREFIX}/${bin_dir}")
endif()
if(bin_dir MATCHES "^/usr(/local)?/bin/?$")
  set(PIPKIN_DESKTOP_EXEC pipkin)
elseif(bin_dir MATCHES "^[A-Za-z0-9_./+-]+$")
  set(PIPKIN_DESKTOP_EXEC "${bin_dir}/pipkin")
else()
  # The Exec key's quoting: the path in double quotes with \ " ` $ escaped
  # by a backslash, then, as for any string value, every backslash doubled;
  # % stands for itself only when doubled.
  string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" quoted "${bin_dir}/pipkin")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(PIPKIN_DESKTOP_EXEC "\"${quoted}\"")
endif()
configure_file("${PIPKIN_DESKTOP_TEMPLATE}" "${PIPKIN_DESKTOP_ENTRY}" @ONLY)

set(applications_dir "${PIPKIN_APPLICATIONS_DIR}")
if(NOT IS_ABSOLUTE "${applications_dir}")
  set(applications_dir "${CMAKE_INSTALL_PREFIX}/${applications_dir}")
endif()
file(INSTALL "${PIPKIN_DESKTOP_ENTRY}" DESTINATION "${applications_dir}")
