# The browser's game (included by app/CMakeLists.txt): the page's entry, linked with
# everything the composition root wires, and the page written into build-web/play.
set(page_dir ${CMAKE_CURRENT_SOURCE_DIR}/web)
add_executable(slimefarm WebMain.cpp)
target_link_libraries(slimefarm PRIVATE app)
add_dependencies(slimefarm sounds)

# The game's files inside the page: the scene, the synthesised sounds and the HUD's font at
# the paths the desktop build reads them from.
set(font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
set(web_link_options
    -sENVIRONMENT=web
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=8388608
    -sFORCE_FILESYSTEM=1 -lidbfs.js
    # The page's script uses the file system and the text helpers.
    "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS','UTF8ToString','addRunDependency','removeRunDependency']"
    # SDL's own browser code calls helpers of the runtime that nothing else pulls in (a file,
    # since their names begin with a dollar sign).
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${page_dir}/runtime-helpers.json
    -fwasm-exceptions
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/scenes/farm.json@/assets/scenes/farm.json"
    "SHELL:--preload-file ${SLIMEFARM_SOUND_DIR}@/assets/sounds"
    "SHELL:--preload-file ${font}@${font}")
target_link_options(slimefarm PRIVATE ${web_link_options})
set_target_properties(slimefarm PROPERTIES SUFFIX ".js")

set(play_dir ${PROJECT_BINARY_DIR}/play)
# The page is written after every link, so a change of the page relinks the game too.
set_property(TARGET slimefarm APPEND PROPERTY LINK_DEPENDS ${page_dir}/page/index.html.in
             ${page_dir}/page/page.js.in ${page_dir}/page/style.css ${page_dir}/PublishPage.cmake)
add_custom_command(TARGET slimefarm POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -DBUILT_DIR=$<TARGET_FILE_DIR:slimefarm>
                           -DPAGE_DIR=${page_dir}/page -DPLAY_DIR=${play_dir}
                           -P ${page_dir}/PublishPage.cmake
                   COMMENT "Writing the page into ${play_dir}")
