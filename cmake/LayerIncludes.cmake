# Each layer's headers are reached through an include root of its own: a
# folder in the build tree that holds one link, named as the layer's folder,
# to that folder. `#include "qel/CEvent.h"` works wherever the layer is linked,
# and nothing else of the source tree is reachable through it, so a layer that
# includes a header of a layer above it does not compile.

# qel_include_root(TARGET FOLDER): TARGET exports FOLDER's root.
function(qel_include_root target folder)
  get_filename_component(name ${folder} NAME)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/include-root)
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC RESULT failure)
  if(failure)
    message(FATAL_ERROR "Cannot link ${root}/${name} to ${folder} (${failure}); "
      "on Windows, symbolic links need Developer Mode")
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

# qel_layer_probe(TARGET SEES header... HIDES header...): compiled with every
# build, it stops the build when TARGET's users can include a header of a
# layer above (HIDES), and checks the probe itself on a header they must see.
function(qel_layer_probe target)
  cmake_parse_arguments(PARSE_ARGV 1 probe "" "" "SEES;HIDES")
  string(MAKE_C_IDENTIFIER ${target} name)
  set(text "// Generated: what the users of ${target} can include.\n")
  foreach(header ${probe_SEES})
    string(APPEND text "#if !__has_include(\"${header}\")\n#error \"${target} does not give ${header}\"\n#endif\n")
  endforeach()
  foreach(header ${probe_HIDES})
    string(APPEND text "#if __has_include(\"${header}\")\n#error \"${target} lets its users include ${header}, a header of a layer above\"\n#endif\n")
  endforeach()
  # Apart from every source folder, so that no include is found beside the probe.
  set(source ${CMAKE_BINARY_DIR}/layer-probes/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "${text}")
  add_library(layer_probe_${name} OBJECT ${source})
  target_link_libraries(layer_probe_${name} PRIVATE ${target})
endfunction()
