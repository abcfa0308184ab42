# The releases, and what a release build takes from them. Read before the packages, whose version
# and build date a release build sets.

# Every release, newest first: "version|year-month-day|what it brought". The metainfo's release
# list and the Debian changelog are both written from it; the newest is project()'s version.
set(GLINTRY_RELEASES "0.1.0|2026-12-18|The first release.")

list(GET GLINTRY_RELEASES 0 newest)
string(REPLACE "|" ";" newest "${newest}")
list(GET newest 0 GLINTRY_RELEASE_VERSION)
list(GET newest 1 GLINTRY_RELEASE_DAY)
if(NOT GLINTRY_RELEASE_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "the newest release in cmake/release.cmake is ${GLINTRY_RELEASE_VERSION}, "
                      "but project() says ${PROJECT_VERSION}")
endif()

# A release build is the one users install: its version and its release day are the programs'
# version and build date, which the release check compares newer releases with.
option(GLINTRY_RELEASE "Build the release named by project()'s version, dated by its release day" OFF)
if(GLINTRY_RELEASE)
  if(GLINTRY_TEST_BRIDGE)
    message(FATAL_ERROR "a release build has no test bridge: configure with -DGLINTRY_TEST_BRIDGE=OFF")
  endif()
  # Plain variables in front of the packages' cache settings of the same names.
  set(GLINTRY_VERSION ${PROJECT_VERSION})
  set(GLINTRY_BUILD_DATE ${GLINTRY_RELEASE_DAY})
endif()
