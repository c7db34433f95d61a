# Packs the grammar JSON files named in assets/grammars/grammars.txt and the
# theme files into a generated C++ source, so the program carries them.
#
# scrivlet_embed_grammars(<output.cpp> LIST <list file> DATA_DIR <folder>
#                         THEMES <theme files>)
# sets up the build step; run with -P it writes the source itself.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

function(scrivlet_read_grammar_list list_file out_entries)
  file(STRINGS ${list_file} lines)
  set(entries)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    # Fields are separated by '|'; turn them into a CMake list.
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields count)
    if(count LESS 5)
      message(FATAL_ERROR "${list_file}: malformed grammar line: ${line}")
    endif()
    list(APPEND entries "${line}")
  endforeach()
  set(${out_entries} "${entries}" PARENT_SCOPE)
endfunction()

function(scrivlet_embed_grammars output)
  cmake_parse_arguments(ARG "" "LIST;DATA_DIR" "THEMES" ${ARGN})
  scrivlet_read_grammar_list(${ARG_LIST} entries)
  set(json_files)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 1 file)
    string(STRIP "${file}" file)
    set(path ${ARG_DATA_DIR}/${file}.json)
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "Grammar data ${path} is missing: run scripts/setup-deps.sh (npm ci) first.")
    endif()
    list(APPEND json_files ${path})
  endforeach()
  list(JOIN ARG_THEMES "|" themes)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DLIST=${ARG_LIST} -DDATA_DIR=${ARG_DATA_DIR} -DTHEMES=${themes}
            -DOUTPUT=${output} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedGrammars.cmake
    DEPENDS ${ARG_LIST} ${json_files} ${ARG_THEMES} ${CMAKE_SOURCE_DIR}/cmake/EmbedGrammars.cmake
    COMMENT "Embedding grammar data"
    VERBATIM)
endfunction()

function(scrivlet_quote_list text out)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "[ \t]+" ";" items "${text}")
  set(quoted)
  foreach(item IN LISTS items)
    if(NOT item STREQUAL "")
      list(APPEND quoted "\"${item}\"")
    endif()
  endforeach()
  list(JOIN quoted ", " joined)
  set(${out} "{${joined}}" PARENT_SCOPE)
endfunction()

function(scrivlet_raw_string_literal file out)
  set(delimiter "tmjson")
  file(READ ${file} content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw-string delimiter")
  endif()
  set(${out} "R\"${delimiter}(${content})${delimiter}\"" PARENT_SCOPE)
endfunction()

function(scrivlet_write_grammar_source)
  scrivlet_read_grammar_list(${LIST} entries)
  file(WRITE ${OUTPUT}.tmp "// Generated from assets/grammars/grammars.txt; do not edit.\n"
       "#include \"libs/textmate/data/embedded_data.h\"\n\n"
       "namespace scrivlet::textmate {\nnamespace {\n\n")
  set(index 0)
  set(table)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(LENGTH fields count)
    foreach(k RANGE 0 4)
      list(GET fields ${k} field)
      string(STRIP "${field}" field)
      set(field_${k} "${field}")
    endforeach()
    set(inject_to "")
    if(count GREATER 5)
      list(GET fields 5 inject_to)
    endif()
    scrivlet_raw_string_literal(${DATA_DIR}/${field_1}.json literal)
    file(APPEND ${OUTPUT}.tmp "constexpr char grammar_${index}[] = ${literal};\n")
    scrivlet_quote_list("${field_4}" extensions)
    scrivlet_quote_list("${inject_to}" targets)
    set(in_preview false)
    if(field_0 STREQUAL "preview")
      set(in_preview true)
    endif()
    string(APPEND table "        {${in_preview}, {\"${field_3}\", \"${field_2}\", ${extensions}, ${targets}, "
           "std::string_view(grammar_${index}, sizeof(grammar_${index}) - 1)}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(REPLACE "|" ";" theme_files "${THEMES}")
  set(theme_index 0)
  set(theme_table)
  foreach(theme_file IN LISTS theme_files)
    scrivlet_raw_string_literal(${theme_file} literal)
    file(APPEND ${OUTPUT}.tmp "constexpr char theme_${theme_index}[] = ${literal};\n")
    string(APPEND theme_table "        std::string_view(theme_${theme_index}, sizeof(theme_${theme_index}) - 1),\n")
    math(EXPR theme_index "${theme_index} + 1")
  endforeach()
  file(APPEND ${OUTPUT}.tmp "\n} // namespace\n\n"
       "const std::vector<EmbeddedGrammar>& embedded_grammars()\n{\n"
       "    static const std::vector<EmbeddedGrammar> grammars{\n${table}    };\n"
       "    return grammars;\n}\n\n"
       "const std::vector<std::string_view>& embedded_theme_files()\n{\n"
       "    static const std::vector<std::string_view> themes{\n${theme_table}    };\n"
       "    return themes;\n}\n\n} // namespace scrivlet::textmate\n")
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  scrivlet_write_grammar_source()
endif()
