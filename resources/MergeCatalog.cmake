# Merges every .po file of one catalog into one and compiles it.
#   -DOUTPUT=<file.mo> -DMERGED=<file.po> -DSOURCES=<a.po;b.po> -DALL_SOURCES=<every .po>
# Fails when a key is defined in more than one source file (of any catalog):
# every key's text has one source.
execute_process(COMMAND msgcat --more-than=1 ${ALL_SOURCES}
                OUTPUT_VARIABLE duplicates RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msgcat failed on ${ALL_SOURCES}")
endif()
string(REGEX MATCHALL "\nmsgid \"[^\"\n]+\"" keys "\n${duplicates}")
if(keys)
  string(REPLACE "\nmsgid " " " keys "${keys}")
  message(FATAL_ERROR "Keys defined in more than one catalog source:${keys}")
endif()
execute_process(COMMAND msgcat --use-first -o ${MERGED} ${SOURCES} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msgcat could not merge ${SOURCES}")
endif()
execute_process(COMMAND msgfmt --check-format -o ${OUTPUT} ${MERGED}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msgfmt refused ${MERGED}")
endif()
