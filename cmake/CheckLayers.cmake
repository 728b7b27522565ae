# The layer rule: no file of the core or of vesk-batch reaches the window toolkit or the window
# layer. Run as a script:
#   cmake -DROOT=<folder holding core/ and batch/> -P CheckLayers.cmake
# It names every offending line and fails when there is one.
if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers.cmake needs -DROOT=<source folder>")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE layered_files
  ${ROOT}/core/*.h ${ROOT}/core/*.cpp ${ROOT}/batch/*.h ${ROOT}/batch/*.cpp)
set(offences "")
foreach(file IN LISTS layered_files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    # <QString>, <QtCore/...>, <qglobal.h>, "ui/..."
    if(line MATCHES "#[ \t]*include[ \t]*[<\"](Q[A-Za-z]*|Qt[A-Za-z]*/|q[a-z]+\\.h|ui/)")
      file(RELATIVE_PATH shown ${ROOT} ${file})
      string(APPEND offences "  ${shown}: ${line}\n")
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
  message(FATAL_ERROR "The core, vesk-batch and the Python module may not include the toolkit or the window layer (nor the Python module vesk-batch):\n${offences}")
endif()
list(LENGTH layered_files count)
message(STATUS "Layer rule holds for ${count} files")
