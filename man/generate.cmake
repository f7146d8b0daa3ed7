# Writes the manual page from the program's own --help and --version, with the sections the
# help text lacks from tpccgen.h2m, so that the two cannot drift apart. The help's job count
# is the building machine's CPU count: the page says what it means instead. Run as
#   cmake -DPROGRAM=... -DINCLUDE=... -DOUTPUT=... -P generate.cmake
# OUTPUT is the page; OUTPUT.gz beside it is what is installed.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --source=tpccgen --include=${INCLUDE}
          --output=${OUTPUT}.raw ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${status}")
endif()
file(READ ${OUTPUT}.raw page)
string(REGEX REPLACE "\\[default: [0-9]+, the CPUs" "[default: the CPUs" page "${page}")
# An option shorter than the paragraph's indent (--plan) would share its line with its
# description: a break after every option's heading keeps each on a line of its own.
string(REGEX REPLACE "\n\\.TP\n(\\\\fB\\\\-[^\n]*)\n" "\n.TP\n\\1\n.br\n" page "${page}")
file(WRITE ${OUTPUT} "${page}")
file(REMOVE ${OUTPUT}.raw)
execute_process(COMMAND ${GZIP} -9nkf ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}: ${status}")
endif()
