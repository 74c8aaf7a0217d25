# Turns the schema file into a C++ string constant, so the preparation tool
# and the tests create tables from the one SQL text in this folder.
file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "#pragma once\nstatic const char kSchemaSql[] = R\"VERADUN_SQL(${content})VERADUN_SQL\";\n")
