# The page and its tests in headless Chromium, included by web/CMakeLists.txt.
#
# The page's npm packages (esbuild, the zip writer, playwright-core) come
# from web/package-lock.json by `npm ci`, run when the lockfile changes.
# The page is built into build/web/page/ and, as one file, build/web/deovk.html.
# The browser tests use Debian's /usr/bin/chromium.

set(DEOVK_WEB_SOURCE ${CMAKE_SOURCE_DIR}/web)
find_program(DEOVK_NODE node REQUIRED)
find_program(DEOVK_NPM npm REQUIRED)

set(DEOVK_NPM_STAMP ${DEOVK_WEB_SOURCE}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${DEOVK_NPM_STAMP}
  COMMAND ${DEOVK_NPM} ci --no-audit --no-fund
  DEPENDS ${DEOVK_WEB_SOURCE}/package-lock.json ${DEOVK_WEB_SOURCE}/package.json
  WORKING_DIRECTORY ${DEOVK_WEB_SOURCE}
  COMMENT "npm ci in web/"
  VERBATIM)

file(GLOB DEOVK_PAGE_SOURCES CONFIGURE_DEPENDS ${DEOVK_WEB_SOURCE}/src/*.js ${DEOVK_WEB_SOURCE}/src/*.css)
add_custom_command(
  OUTPUT ${DEOVK_WEB_OUT}/page/index.html ${DEOVK_WEB_OUT}/page/page.js ${DEOVK_WEB_OUT}/page/page.css
         ${DEOVK_WEB_OUT}/deovk.html
  COMMAND ${DEOVK_NODE} ${DEOVK_WEB_SOURCE}/tools/build-page.mjs --core ${DEOVK_WEB_OUT} --out ${DEOVK_WEB_OUT}
  DEPENDS ${DEOVK_NPM_STAMP} ${DEOVK_WEB_SOURCE}/tools/build-page.mjs ${DEOVK_WEB_SOURCE}/index.html
          ${DEOVK_PAGE_SOURCES} ${DEOVK_WEB_OUT}/deovk-worker-single.js
  COMMENT "The page and the single file deovk.html"
  VERBATIM)
add_custom_target(web_page ALL DEPENDS ${DEOVK_WEB_OUT}/page/index.html ${DEOVK_WEB_OUT}/deovk.html)

# The archives of the browser tests, made by the test-side writer.
add_executable(make_fixtures ${DEOVK_WEB_SOURCE}/tests/browser/make_fixtures.cpp)
target_link_libraries(make_fixtures PRIVATE ovk_test_support)
target_compile_options(make_fixtures PRIVATE ${DEOVK_WARNINGS})
set_target_properties(make_fixtures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DEOVK_WEB_OUT})
target_link_options(make_fixtures PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1)
add_dependencies(web_page make_fixtures)

# The native program the tests compare with (native_deovk.cmake says why).
add_test(NAME browser.native_deovk
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DBINARY=${DEOVK_WEB_OUT}/native
          -P ${DEOVK_WEB_SOURCE}/tests/browser/native_deovk.cmake)
# (the emscripten toolchain's compilers must not reach the native build)
set_tests_properties(browser.native_deovk PROPERTIES FIXTURES_SETUP native_deovk TIMEOUT 900
  ENVIRONMENT "CC=cc;CXX=c++")

set(DEOVK_BROWSER_ENV
  DEOVK_WEB_OUT=${DEOVK_WEB_OUT}
  DEOVK_SOURCE_DIR=${CMAKE_SOURCE_DIR}
  NODE_PATH=/usr/share/nodejs)
foreach(name page safety large single_file)
  add_test(NAME browser.${name}
    COMMAND ${DEOVK_NODE} --test ${DEOVK_WEB_SOURCE}/tests/browser/${name}.test.mjs
    WORKING_DIRECTORY ${DEOVK_WEB_SOURCE})
  set_tests_properties(browser.${name} PROPERTIES ENVIRONMENT "${DEOVK_BROWSER_ENV}" TIMEOUT 300
    FIXTURES_REQUIRED native_deovk)
endforeach()
# The large archive's test times its cancel and measures the browser's
# memory: alone, so that nothing else takes the cores.
set_tests_properties(browser.large PROPERTIES RUN_SERIAL ON)
