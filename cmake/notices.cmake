# glintry_notices(<out file>)
# Writes the licence notices of the software the programs are built from, as Markdown: for each
# Debian package the build takes a library from, its name and version, and its licence file in a
# fenced block. Written at configure time from the packages installed then; a package that isn't
# installed (another system, or a build without it) is left out.
set(GLINTRY_NOTICE_PACKAGES
    libfmt-dev nlohmann-json3-dev libre2-dev libicu-dev libsodium-dev libhidapi-dev libpulse-dev
    libkissfft-dev libcurl4-openssl-dev libboost-dev libssl-dev zlib1g-dev libsystemd-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev)

function(glintry_notices out)
  set(text "# Licences\n\nglintry Pro includes the following software under these licences.\n")
  foreach(pkg IN LISTS GLINTRY_NOTICE_PACKAGES)
    set(file /usr/share/doc/${pkg}/copyright)
    if(NOT EXISTS ${file})
      continue()
    endif()
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${pkg}
                    OUTPUT_VARIABLE version RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR version STREQUAL "")
      continue()
    endif()
    file(READ ${file} body)
    # A fence longer than any run of backticks in the text, so nothing in it can close the block.
    set(fence "```")
    string(FIND "${body}" "${fence}" at)
    while(NOT at EQUAL -1)
      string(APPEND fence "`")
      string(FIND "${body}" "${fence}" at)
    endwhile()
    if(NOT body MATCHES "\n$")
      string(APPEND body "\n")
    endif()
    string(APPEND text "\n## ${pkg} ${version}\n\n### copyright\n\n${fence}\n${body}${fence}\n")
  endforeach()
  # Rewritten only when it changed, so a new configure does not rebuild what embeds it.
  file(WRITE ${out}.new "${text}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
endfunction()
