# Writes the page into PLAY_DIR: index.html as it is (served without caching), and every
# other file under a name that holds the first 8 hex digits of its SHA-256, so a server may
# keep them for a long time: a changed file gets a new name.
#   cmake -DBUILT_DIR=... -DPAGE_DIR=... -DPLAY_DIR=... -P PublishPage.cmake
file(MAKE_DIRECTORY ${PLAY_DIR})
file(GLOB old ${PLAY_DIR}/slimefarm.*.* ${PLAY_DIR}/page.*.js ${PLAY_DIR}/style.*.css)
if(old)
  file(REMOVE ${old})
endif()

function(publish source stem extension out)
  file(SHA256 ${source} digest)
  string(SUBSTRING ${digest} 0 8 short)
  set(name ${stem}.${short}.${extension})
  file(COPY_FILE ${source} ${PLAY_DIR}/${name})
  set(${out} ${name} PARENT_SCOPE)
endfunction()

publish(${BUILT_DIR}/slimefarm.wasm slimefarm wasm WASM)
publish(${BUILT_DIR}/slimefarm.data slimefarm data DATA)
publish(${BUILT_DIR}/slimefarm.js slimefarm js SCRIPT)
publish(${PAGE_DIR}/style.css style css STYLE)
configure_file(${PAGE_DIR}/page.js.in ${BUILT_DIR}/page.js @ONLY)
publish(${BUILT_DIR}/page.js page js PAGE)
configure_file(${PAGE_DIR}/index.html.in ${PLAY_DIR}/index.html @ONLY)
