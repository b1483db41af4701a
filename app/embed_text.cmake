# Turns a text file into a C++ source that defines one string constant holding it.
file(READ ${INPUT} content)
string(LENGTH "${content}" length)
set(delimiter "chorvane_text")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; edit that file instead.\n"
  "namespace chorvane {\n"
  "extern const char* const ${SYMBOL};\n"
  "const char* const ${SYMBOL} = R\"${delimiter}(${content})${delimiter}\";\n"
  "}\n")
