# The layer rule: no file of the core or of vesk-batch reaches the window toolkit or the window
# layer, and inside the core every include points down the drawing below. Run as a script:
#   cmake -DROOT=<folder holding core/ and batch/> -P CheckLayers.cmake
# It names every offending line and fails when there is one.
#
# The core's layers, from the ground up. A file may include its own layer and the layers under
# it, never one above: so no include runs back up and no two layers include each other. A folder
# under a layer (core/formats/bmp) belongs to that layer. A core folder the drawing does not place
# is an offence too, so that a new folder is placed on purpose.
#
#   5  treatment          the neighbourhood sums, the stretching, the treatment on threads
#   4  statistics         the grey-tone counts and the histogram file
#   3  formats            one unit per format, their table, line sources and sinks, the way in and out
#   2  files              input files, safe saves, temporaries, the memory budget, padded rows
#   1  images             rasters, IMAGE, the image state
#   0  common             text conversions, path names, texts, view geometry
set(core_layers common images files formats statistics treatment)
if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers.cmake needs -DROOT=<source folder>")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE layered_files
  ${ROOT}/core/*.h ${ROOT}/core/*.cpp ${ROOT}/batch/*.h ${ROOT}/batch/*.cpp)

# The rank of the core layer a path under core/ lies in ("core/formats/bmp/Bmp.h" → 3); -1 when
# its folder is not in the drawing.
function(core_rank relative out)
  set(rank -1)
  if(relative MATCHES "^core/([^/]+)/")
    list(FIND core_layers "${CMAKE_MATCH_1}" rank)
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

set(offences "")
foreach(file IN LISTS layered_files)
  file(RELATIVE_PATH shown ${ROOT} ${file})
  set(own_rank "")
  if(shown MATCHES "^core/")
    core_rank("${shown}" own_rank)
    if(own_rank EQUAL -1)
      string(APPEND offences "  ${shown}: lies in a core folder the layer drawing does not place\n")
    endif()
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    # <QString>, <QtCore/...>, <qglobal.h>, "ui/..."
    if(line MATCHES "#[ \t]*include[ \t]*[<\"](Q[A-Za-z]*|Qt[A-Za-z]*/|q[a-z]+\\.h|ui/)")
      string(APPEND offences "  ${shown}: ${line}\n")
    elseif(own_rank GREATER -1 AND line MATCHES "#[ \t]*include[ \t]*\"(core/[^\"]+)\"")
      core_rank("${CMAKE_MATCH_1}" included_rank)
      if(included_rank GREATER own_rank)
        string(APPEND offences "  ${shown}: ${line} (runs back up the layers)\n")
      endif()
    endif()
  endforeach()
endforeach()
# The Python module beside src/ is a face of the core as vesk-batch is: no toolkit, no window
# layer, and nothing of vesk-batch either.
get_filename_component(python_root "${ROOT}/../python" ABSOLUTE)
file(GLOB_RECURSE python_files ${python_root}/*.h ${python_root}/*.cpp)
foreach(file IN LISTS python_files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*[<\"](Q[A-Za-z]*|Qt[A-Za-z]*/|q[a-z]+\\.h|ui/|batch/)")
      file(RELATIVE_PATH shown ${python_root}/.. ${file})
      string(APPEND offences "  ${shown}: ${line}\n")
    endif()
  endforeach()
endforeach()
list(APPEND layered_files ${python_files})

if(NOT layered_files)
  message(FATAL_ERROR "No core source found under ${ROOT}")
endif()
if(offences)
  message(FATAL_ERROR "The core, vesk-batch and the Python module may not include the toolkit or the window layer (nor the Python module vesk-batch), and a core layer may not include one above it:\n${offences}")
endif()
list(LENGTH layered_files count)
list(JOIN core_layers " < " drawing)
message(STATUS "Layer rule holds for ${count} files (core layers: ${drawing})")
