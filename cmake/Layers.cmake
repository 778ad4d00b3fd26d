# The layers of src/ and which folder may use which. A folder may always use
# itself; the lowest layer (platform) uses nothing of ours above it.
#
#   app -> shell -> subsystems -> settings, store -> platform
#
# Among the subsystems the uses run one way only: motion builds on monitor
# (the alarm check samples the live picture), archive on player (recordings
# go to the play list) and on motion (the alarm page opens the preview).
#
# Used in two ways: included by src/CMakeLists.txt to check the links between
# our libraries when the build is configured, and run as a script
# (cmake -DKELVOR_SRC=<src> [-DSTAMP=<file>] -P Layers.cmake) to check every
# include line of src/, at every build and as the test "layers".

set(KELVOR_LAYER_platform "platform")
set(KELVOR_LAYER_settings "platform")
set(KELVOR_LAYER_store "platform")
set(KELVOR_LAYER_monitor "settings;store;platform")
set(KELVOR_LAYER_motion "monitor;settings;store;platform")
set(KELVOR_LAYER_player "settings;store;platform")
set(KELVOR_LAYER_archive "player;motion;monitor;settings;store;platform")
set(KELVOR_LAYER_alarmmail "settings;store;platform")
set(KELVOR_LAYER_shell
    "monitor;motion;player;archive;alarmmail;settings;store;platform")
set(KELVOR_LAYER_app
    "shell;monitor;motion;player;archive;alarmmail;settings;store;platform")

# kelvor_layer_allows(<from> <to> <out>): TRUE when folder <from> may use <to>.
function(kelvor_layer_allows from to out)
  if(from STREQUAL to)
    set(${out} TRUE PARENT_SCOPE)
  elseif(NOT DEFINED KELVOR_LAYER_${from})
    set(${out} FALSE PARENT_SCOPE)
  else()
    list(FIND KELVOR_LAYER_${from} "${to}" at)
    if(at LESS 0)
      set(${out} FALSE PARENT_SCOPE)
    else()
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# kelvor_check_includes(<src dir> <out>): the include lines of src/ that break
# the layers or do not name their folder, one message each.
function(kelvor_check_includes src out)
  set(bad "")
  file(GLOB_RECURSE files RELATIVE "${src}" "${src}/*.h" "${src}/*.cpp")
  foreach(f IN LISTS files)
    string(REGEX MATCH "^[^/]+" from "${f}")
    if(NOT DEFINED KELVOR_LAYER_${from})
      continue()
    endif()
    file(STRINGS "${src}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
      if(NOT path MATCHES "/")
        list(APPEND bad "${f}: #include \"${path}\" does not name its folder")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" to "${path}")
      if(NOT DEFINED KELVOR_LAYER_${to})
        list(APPEND bad "${f}: #include \"${path}\" names no folder of src/")
        continue()
      endif()
      kelvor_layer_allows(${from} ${to} ok)
      if(NOT ok)
        list(APPEND bad "${f}: #include \"${path}\": ${from} may not use ${to}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${bad}" PARENT_SCOPE)
endfunction()

# kelvor_check_links(<src dir>): fails the configuration when one of our
# libraries or programs under <src dir> links a library of a folder it may
# not use.
function(kelvor_check_links src)
  set(dirs "${src}")
  set(targets "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(t DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${t})
    get_property(sub DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
  endwhile()
  set(bad "")
  foreach(t IN LISTS targets)
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel "${src}" "${dir}")
    string(REGEX MATCH "^[^/]+" from "${rel}")
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs ilibs)
      if(NOT TARGET "${lib}" OR NOT lib MATCHES "^kelvor_")
        continue()
      endif()
      get_target_property(ldir ${lib} SOURCE_DIR)
      file(RELATIVE_PATH lrel "${src}" "${ldir}")
      string(REGEX MATCH "^[^/]+" to "${lrel}")
      if(NOT DEFINED KELVOR_LAYER_${to})
        continue() # a build tool of ours (the database maker)
      endif()
      kelvor_layer_allows(${from} ${to} ok)
      if(NOT ok)
        list(APPEND bad "${t} (${from}) links ${lib} (${to})")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES bad)
  if(bad)
    list(JOIN bad "\n  " text)
    message(FATAL_ERROR "Links against the layers (docs/architecture.md):\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND KELVOR_SRC)
  kelvor_check_includes("${KELVOR_SRC}" bad)
  if(bad)
    list(LENGTH bad n)
    list(JOIN bad "\n  " text)
    message(FATAL_ERROR "${n} include(s) against the layers (docs/architecture.md):\n  ${text}")
  endif()
  if(STAMP)
    file(TOUCH "${STAMP}")
  endif()
endif()
