# What the browser's install dialog alone fetches, made into the site beside the page: the
# maskable icon (drawn by scripts/make-icon) and the manifest's screenshots of a phone, in
# portrait and in landscape (docs/web-portrait.png and docs/web-landscape.png, taken by
# scripts/web-screenshots), in screenshots/. Neither is a file the page itself loads.
set(maskable ${site}/icon-maskable-512.png)
add_custom_command(
  OUTPUT ${maskable}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-icon --maskable ${maskable}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icon
  COMMENT "Making the installed app's maskable icon"
  VERBATIM)
add_custom_target(web_maskable_icon ALL DEPENDS ${maskable})
foreach(shot portrait landscape)
  configure_file(${PROJECT_SOURCE_DIR}/docs/web-${shot}.png ${site}/screenshots/${shot}.png COPYONLY)
endforeach()
