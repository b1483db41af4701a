# Writes the systemd user unit for the prefix being installed into and installs it.
# In: CHORVANE_BINDIR (relative to the prefix), CHORVANE_UNIT_TEMPLATE, CHORVANE_UNIT_OUTPUT.
cmake_policy(VERSION 3.25)
set(CHORVANE_COMMAND "${CMAKE_INSTALL_PREFIX}/${CHORVANE_BINDIR}/chorvane")
configure_file("${CHORVANE_UNIT_TEMPLATE}" "${CHORVANE_UNIT_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user" TYPE FILE
     FILES "${CHORVANE_UNIT_OUTPUT}")
