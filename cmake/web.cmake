# web.cmake -- linking a program for a web browser with Debian's emscripten.
#
# Included by a build configured with emcmake (see scripts/build-web).  zlib
# and libpng come from SOFTCOURT_WEB_DEPS, where scripts/build-web installs
# them built from Debian's source packages: emscripten's own ports of them
# would be downloaded, and cannot be here.  SDL 1.2 needs nothing: emscripten
# implements its calls in JavaScript and puts its headers on every compile's
# include path.

set(SOFTCOURT_WEB_DEPS "" CACHE PATH "Prefix holding zlib and libpng built for WebAssembly")
if(NOT EXISTS "${SOFTCOURT_WEB_DEPS}/lib/libpng.a" OR NOT EXISTS "${SOFTCOURT_WEB_DEPS}/lib/libz.a")
  message(FATAL_ERROR "SOFTCOURT_WEB_DEPS (${SOFTCOURT_WEB_DEPS}) holds no libpng.a and libz.a: "
                      "scripts/build-web builds them")
endif()

add_library(softcourt_web_zlib STATIC IMPORTED)
set_target_properties(softcourt_web_zlib PROPERTIES
  IMPORTED_LOCATION "${SOFTCOURT_WEB_DEPS}/lib/libz.a"
  INTERFACE_INCLUDE_DIRECTORIES "${SOFTCOURT_WEB_DEPS}/include")
add_library(softcourt_web_png STATIC IMPORTED)
set_target_properties(softcourt_web_png PROPERTIES
  IMPORTED_LOCATION "${SOFTCOURT_WEB_DEPS}/lib/libpng.a"
  INTERFACE_INCLUDE_DIRECTORIES "${SOFTCOURT_WEB_DEPS}/include"
  INTERFACE_LINK_LIBRARIES softcourt_web_zlib)

# Links target as the page's program: softcourt.js and softcourt.wasm.
#  - no main until the page says so (INVOKE_RUN=0): it calls callMain on the
#    player's first key or click, which lets the sound start;
#  - the pictures and sounds come in one package (softcourt.data) whose
#    loader (softcourt-data.js) emscripten's file_packager writes apart from
#    the program; the loader needs FS_createPath and FS_createDataFile, and
#    the page FS to make and enter the game's working directory;
#  - the memory grows as needed; no threads (they need SharedArrayBuffer,
#    which a page only has with cross-origin isolation headers);
#  - code for browsers only: no Node.js branches.
function(softcourt_web_program target)
  target_link_libraries(${target} PRIVATE softcourt_web_png)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME softcourt SUFFIX ".js")
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=web
    -sINVOKE_RUN=0
    -sEXPORTED_RUNTIME_METHODS=callMain,FS,FS_createPath,FS_createDataFile,addRunDependency,removeRunDependency
    -sFORCE_FILESYSTEM=1
    -sALLOW_MEMORY_GROWTH=1)
endfunction()
