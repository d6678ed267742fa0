# qv_comandi(<def file> <handler folder> <output folder>)
# Each command's handler is <handler folder>/<area>/<name>.cpp, in its family's folder.
# Reads the command table (src/comandi/comandi.def) at configure time and writes into the
# output folder the dispatch table (comandi/tabella.hpp, tabella.cpp), the permission table
# (permessi_tabella.cpp) and the interface's list of names (nomi_dei_comandi.json). Stops
# the configuration when a line does not read or the counts of the table do not hold.
# Sets QV_COMANDI_SOURCES and QV_NOMI_DEI_COMANDI in the caller's scope.

set(QV_COMANDI_COUNTS desktop=53 others=5 qv_client=160 principale=211 both=3 chiamata=6)

function(qv_comandi_fail line message)
  message(FATAL_ERROR "comandi.def: ${message}\n  ${line}")
endfunction()

# The C++ type of an argument's notation, and the extraction call that reads it.
function(qv_comandi_type notation out_type out_call)
  set(optional FALSE)
  if(notation MATCHES "^(.*)\\?$")
    set(optional TRUE)
    set(notation "${CMAKE_MATCH_1}")
  endif()
  set(types_text "std::string" "SecretString" "bool" "std::uint8_t" "std::uint32_t" "std::int32_t" "std::uint64_t"
      "std::int64_t" "std::vector<std::string>" "Bytes")
  set(notations "text" "text!" "bool" "byte" "uint32" "int32" "uint64" "int64" "[text]" "[byte]")
  set(calls text secret boolean byte u32 i32 u64 i64 texts bytes)
  list(FIND notations "${notation}" index)
  if(index LESS 0)
    set(${out_type} "" PARENT_SCOPE)
    return()
  endif()
  list(GET types_text ${index} type)
  list(GET calls ${index} call)
  if(optional)
    set(type "std::optional<${type}>")
    set(call "${call}_opt")
  endif()
  set(${out_type} "${type}" PARENT_SCOPE)
  set(${out_call} "${call}" PARENT_SCOPE)
endfunction()

function(qv_comandi def_file handler_dir out_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
  # A handler file added or removed changes the table: the glob reruns the configuration. Each
  # handler sits in the folder of its command's family, its area.
  file(GLOB_RECURSE handler_files CONFIGURE_DEPENDS ${handler_dir}/*.cpp)
  foreach(file IN LISTS handler_files)
    get_filename_component(base ${file} NAME_WE)
    list(APPEND handler_at_${base} ${file})
  endforeach()
  file(STRINGS ${def_file} lines)

  set(state_params "")
  set(area_names "")
  set(commands "")
  set(count_desktop 0)
  set(count_others 0)
  set(count_client 0)
  set(count_principale 0)
  set(count_both 0)
  set(count_chiamata 0)

  set(header_states "")
  set(header_args "")
  set(table_bodies "")
  set(table_entries "")
  set(perm_entries "")
  set(names_json "")
  set(areas_cpp "")

  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    string(REPLACE " | " ";" cells "${line}")
    list(LENGTH cells ncells)
    list(GET cells 0 first)

    if(first STREQUAL "stato")
      if(NOT ncells EQUAL 3)
        qv_comandi_fail("${line}" "a state line has a parameter and a type")
      endif()
      list(GET cells 1 param)
      list(GET cells 2 type)
      if(NOT type MATCHES "^(class|struct) ([A-Z][A-Za-z]+)$")
        qv_comandi_fail("${line}" "the type of a state is \"class Name\" or \"struct Name\"")
      endif()
      set(type_name "${CMAKE_MATCH_2}")
      list(APPEND state_params ${param})
      set(state_type_${param} ${type_name})
      string(APPEND header_states "${type};\ntemplate <>\nstruct ChiaveDelloStato<${type_name}> {\n  static constexpr std::string_view value = \"${param}\";\n};\n")
      continue()
    endif()

    if(first STREQUAL "area")
      if(NOT ncells EQUAL 3)
        qv_comandi_fail("${line}" "an area line has a name and a text")
      endif()
      list(GET cells 1 area)
      list(GET cells 2 text)
      list(APPEND area_names ${area})
      set(area_text_${area} "${text}")
      continue()
    endif()

    if(first STREQUAL "evento")
      if(NOT ncells EQUAL 3)
        qv_comandi_fail("${line}" "a shell command line has a name and its windows")
      endif()
      list(GET cells 1 name)
      list(GET cells 2 windows)
      if(windows STREQUAL "principale")
        math(EXPR count_principale "${count_principale} + 1")
      elseif(NOT (windows STREQUAL "chiamata-*" AND name MATCHES "^plugin:event\\|listen#[a-z-]+$"))
        qv_comandi_fail("${line}" "only the main window listens to any event; a call window to one named event")
      endif()
      list(APPEND perm_lines "${name}\t${windows}")
      continue()
    endif()

    if(NOT ncells EQUAL 5)
      qv_comandi_fail("${line}" "a command line has five cells")
    endif()
    list(GET cells 0 name)
    list(GET cells 1 states)
    list(GET cells 2 args)
    list(GET cells 3 windows)
    list(GET cells 4 area)

    string(LENGTH "${name}" name_length)
    if(NOT name MATCHES "^[a-z_]+$" OR name_length LESS 12 OR name_length GREATER 45)
      qv_comandi_fail("${line}" "a command name is 12 to 45 lower-case letters and underscores")
    endif()
    if(name IN_LIST commands)
      qv_comandi_fail("${line}" "the command is listed twice")
    endif()
    list(APPEND commands ${name})
    if(NOT area IN_LIST area_names)
      qv_comandi_fail("${line}" "the area is not declared above")
    endif()

    if(name MATCHES "^desktop_")
      math(EXPR count_desktop "${count_desktop} + 1")
    elseif(name MATCHES "^qv_client_")
      math(EXPR count_client "${count_client} + 1")
    else()
      math(EXPR count_others "${count_others} + 1")
    endif()

    if(windows STREQUAL "principale")
      math(EXPR count_principale "${count_principale} + 1")
    elseif(windows STREQUAL "principale chiamata-*")
      math(EXPR count_both "${count_both} + 1")
    elseif(windows STREQUAL "chiamata-*")
      math(EXPR count_chiamata "${count_chiamata} + 1")
    else()
      qv_comandi_fail("${line}" "the windows are \"principale\", \"chiamata-*\" or both")
    endif()
    list(APPEND perm_lines "${name}\t${windows}")

    # The arguments' record and the task that fills it.
    set(members "")
    set(steps "")
    set(fields "")
    if(NOT states STREQUAL "-")
      string(REPLACE " " ";" state_list "${states}")
      foreach(param IN LISTS state_list)
        if(NOT param IN_LIST state_params)
          qv_comandi_fail("${line}" "the state ${param} is not declared above")
        endif()
        string(APPEND members "  ${state_type_${param}}& ${param};\n")
        string(APPEND steps "  auto* ${param} = e.stato<${state_type_${param}}>(\"${param}\");\n  if (!${param}) return;\n")
        list(APPEND fields "*${param}")
      endforeach()
    endif()
    if(NOT args STREQUAL "-")
      string(REPLACE " " ";" arg_list "${args}")
      foreach(arg IN LISTS arg_list)
        if(NOT arg MATCHES "^([a-z][a-z0-9_]*):(.+)$")
          qv_comandi_fail("${line}" "an argument is key:type")
        endif()
        set(key "${CMAKE_MATCH_1}")
        qv_comandi_type("${CMAKE_MATCH_2}" type call)
        if(type STREQUAL "")
          qv_comandi_fail("${line}" "unknown type of ${key}")
        endif()
        string(APPEND members "  ${type} ${key};\n")
        string(APPEND steps "  auto ${key} = e.${call}(\"${key}\");\n  if (!${key}) return;\n")
        list(APPEND fields "std::move(*${key})")
      endforeach()
    endif()
    string(APPEND header_args "struct ${name} {\n${members}};\n")
    list(JOIN fields ", " field_text)

    set(misplaced ${handler_at_${name}})
    list(REMOVE_ITEM misplaced ${handler_dir}/${area}/${name}.cpp)
    if(misplaced)
      qv_comandi_fail("${line}" "its handler belongs in comandi/${area}/, not ${misplaced}")
    endif()
    if(EXISTS ${handler_dir}/${area}/${name}.cpp)
      set(call "comandi::${name}(e.contesto(), argomenti::${name}{${field_text}})")
      string(APPEND header_handlers "protocol::json::Value ${name}(const Contesto& contesto, argomenti::${name} a);\n")
    else()
      # The arguments are still read above: a missing handler rejects what its command would.
      set(call "error_reply(kMancante_${area})")
    endif()
    string(APPEND table_bodies "void ${name}(Estrazione& e) {\n${steps}  e.rispondi(${call});\n}\n\n")
    string(APPEND table_entries "    {\"${name}\", &${name}},\n")
    string(APPEND names_json "  \"${name}\",\n")
  endforeach()

  # The counts the interface and the shell rely on.
  foreach(count IN LISTS QV_COMANDI_COUNTS)
    string(REPLACE "=" ";" pair "${count}")
    list(GET pair 0 what)
    list(GET pair 1 expected)
    set(found ${count_${what}})
    if(what STREQUAL "qv_client")
      set(found ${count_client})
    endif()
    if(NOT found EQUAL expected)
      message(FATAL_ERROR "comandi.def: ${found} commands of kind ${what}, not ${expected}")
    endif()
  endforeach()
  list(LENGTH commands total)
  if(NOT total EQUAL 218)
    message(FATAL_ERROR "comandi.def: ${total} commands, not 218")
  endif()

  foreach(area IN LISTS area_names)
    string(APPEND areas_cpp "constexpr std::string_view kMancante_${area} = \"${area_text_${area}}\";\n")
  endforeach()

  # The permission table in ascending byte order of the keys: the tab before the windows sorts
  # below every character of a name.
  list(SORT perm_lines)
  set(perm_count 0)
  foreach(entry IN LISTS perm_lines)
    string(FIND "${entry}" "\t" bar REVERSE)
    string(SUBSTRING "${entry}" 0 ${bar} key)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${entry}" ${after} -1 windows)
    set(principale false)
    set(chiamata false)
    if(windows MATCHES "principale")
      set(principale true)
    endif()
    if(windows MATCHES "chiamata-\\*")
      set(chiamata true)
    endif()
    string(APPEND perm_entries "    {\"${key}\", ${principale}, ${chiamata}},\n")
    math(EXPR perm_count "${perm_count} + 1")
  endforeach()
  if(NOT perm_count EQUAL 221)
    message(FATAL_ERROR "comandi.def: ${perm_count} keys in the permission table, not 221")
  endif()

  set(note "// Generated from src/comandi/comandi.def by cmake/QvComandi.cmake: edit the table, not this file.")
  file(CONFIGURE OUTPUT ${out_dir}/comandi/tabella.hpp CONTENT "#pragma once
${note}
// The record of what each command takes, and the handlers written so far.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include \"comandi/contesto.hpp\"
#include \"comandi/stati.hpp\"
#include \"qv/crypto/bytes.hpp\"
#include \"qv/crypto/secret.hpp\"
#include \"qv/protocol/json/value.hpp\"

namespace qv::desktop {

${header_states}
namespace argomenti {

${header_args}
}  // namespace argomenti

namespace comandi {

${header_handlers}
}  // namespace comandi
}  // namespace qv::desktop
" @ONLY)

  file(CONFIGURE OUTPUT ${out_dir}/tabella.cpp CONTENT "${note}

#include \"comandi/argomenti.hpp\"
#include \"comandi/dispatcher.hpp\"
#include \"comandi/tabella.hpp\"

namespace qv::desktop {
namespace {

${areas_cpp}
${table_bodies}}  // namespace

const std::array<VoceComando, kComandi> kTabellaDeiComandi{{
${table_entries}}};

}  // namespace qv::desktop
" @ONLY)

  file(CONFIGURE OUTPUT ${out_dir}/permessi_tabella.cpp CONTENT "${note}

#include \"comandi/permessi.hpp\"

namespace qv::desktop {

const std::array<VocePermessi, kChiaviDeiPermessi> kTabellaDeiPermessi{{
${perm_entries}}};

}  // namespace qv::desktop
" @ONLY)

  string(REGEX REPLACE ",\n$" "\n" names_json "${names_json}")
  file(CONFIGURE OUTPUT ${out_dir}/nomi_dei_comandi.json CONTENT "[\n${names_json}]\n" @ONLY)

  set(QV_COMANDI_SOURCES ${out_dir}/tabella.cpp ${out_dir}/permessi_tabella.cpp PARENT_SCOPE)
  set(QV_NOMI_DEI_COMANDI ${out_dir}/nomi_dei_comandi.json PARENT_SCOPE)
endfunction()
