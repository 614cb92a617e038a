# Rooms and doors: what each target may include.
#
# Every folder of the product is a room. A room's own files see every header of the room; other
# rooms see only the room's doors, the public headers that its CMakeLists.txt names with
# molsuite_door. A target is given include paths for its own room and for the doors it may use
# (molsuite_room_target), and nothing else, so an include of another room's private header, or
# of a room the target may not use, does not compile. tests/, bench/ and fuzz/ see everything.
#
# The include paths are folders of forwarding headers in the build tree
# (include/room-ROOM/ROOM/NAME.h and include/door-DOOR/ROOM/NAME.h), each of which includes the
# header of the source tree by its full path, so that "pc/pc.h" is found only where it may be.
# Every door is also written to doors.txt in the build tree for the test of the include lines.
# A room inside a folder is named by its path ("host/core"); its headers are included by their
# path from the top of the tree as every other room's ("host/core/host.h").

set(MOLSUITE_DOORS_FILE ${CMAKE_BINARY_DIR}/doors.txt)
file(WRITE ${MOLSUITE_DOORS_FILE}.new "")

function(_molsuite_forward dir room header)
  set(text "// Generated: the header ${room}/${header} of the source tree, through this include path.\n#include \"${CMAKE_SOURCE_DIR}/${room}/${header}\"\n")
  set(out ${dir}/${room}/${header})
  if(EXISTS ${out})
    file(READ ${out} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${out} "${text}")
endfunction()

# molsuite_room(ROOM): the include path of the room's own files, every header under its folder.
function(molsuite_room room)
  string(REPLACE "/" "_" id ${room})
  set(dir ${CMAKE_BINARY_DIR}/include/room-${id})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${room} ${CMAKE_SOURCE_DIR}/${room}/*.h)
  foreach(h ${headers})
    _molsuite_forward(${dir} ${room} ${h})
  endforeach()
  add_library(room_${id} INTERFACE)
  target_include_directories(room_${id} INTERFACE ${dir})
endfunction()

# molsuite_door(DOOR ROOM HEADERS h... [NEEDS door...]): a door of ROOM, its public headers,
# and the doors that those headers include in turn.
function(molsuite_door door room)
  cmake_parse_arguments(D "" "" "HEADERS;NEEDS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/include/door-${door})
  foreach(h ${D_HEADERS})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${room}/${h})
      message(FATAL_ERROR "door ${door}: ${room}/${h} does not exist")
    endif()
    _molsuite_forward(${dir} ${room} ${h})
  endforeach()
  add_library(door_${door} INTERFACE)
  target_include_directories(door_${door} INTERFACE ${dir})
  foreach(n ${D_NEEDS})
    target_link_libraries(door_${door} INTERFACE door_${n})
  endforeach()
  string(REPLACE ";" " " list "${D_HEADERS}")
  file(APPEND ${MOLSUITE_DOORS_FILE}.new "${door} ${room} ${list}\n")
endfunction()

# molsuite_room_target(TARGET ROOM [DOORS door...]): the target's include paths: its own room
# and the doors it may use.
function(molsuite_room_target target room)
  cmake_parse_arguments(T "" "" "DOORS" ${ARGN})
  set(doors)
  foreach(d ${T_DOORS})
    list(APPEND doors door_${d})
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  string(REPLACE "/" "_" id ${room})
  target_link_libraries(${target} PRIVATE room_${id} ${doors})
endfunction()

# After every room: doors.txt, rewritten only when a door changed.
function(molsuite_write_doors)
  file(READ ${MOLSUITE_DOORS_FILE}.new text)
  if(EXISTS ${MOLSUITE_DOORS_FILE})
    file(READ ${MOLSUITE_DOORS_FILE} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${MOLSUITE_DOORS_FILE} "${text}")
endfunction()
