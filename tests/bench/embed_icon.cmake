# Writes the window's icon, the PNG stored in hex in the window's definition (INPUT), as a C++
# byte array (OUTPUT), so that the hand-built window shows the very same icon.
file(READ ${INPUT} form)
string(REGEX MATCH "Icon = {([0-9A-Fa-f \t\r\n]+)}" found "${form}")
if(NOT found)
  message(FATAL_ERROR "${INPUT} holds no icon")
endif()
string(REGEX REPLACE "[ \t\r\n]" "" hex "${CMAKE_MATCH_1}")
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}: the window's icon.\n"
  "extern const unsigned char kSameWindowIcon[] = {${bytes}};\n"
  "extern const unsigned kSameWindowIconSize = ${size};\n")
