# Installation and the Debian package. Under the prefix: bin/tpccgen; the manual page; the bash
# completion; share/tpccgen/schema/ and share/tpccgen/scripts/ (the load commands, which find
# the schema beside them as in the checkout), with links bin/tpccgen-load-<database> to them;
# share/tpccgen/slurm/, the Slurm recipe.
include(GNUInstallDirs)

install(TARGETS tpccgen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TPCCGEN_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completions/tpccgen.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tpccgen)
install(DIRECTORY schema/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tpccgen/schema)
install(FILES scripts/load-common.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/tpccgen/scripts)
install(PROGRAMS scripts/slurm/generate.sbatch scripts/slurm/load.sbatch
                 scripts/slurm/submit-generate scripts/slurm/submit-load
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tpccgen/slurm)
install(FILES scripts/slurm/submit-common.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/tpccgen/slurm)
set(TPCCGEN_LOAD_COMMANDS load-postgresql load-sqlite load-mysql)
foreach(command IN LISTS TPCCGEN_LOAD_COMMANDS)
  install(PROGRAMS scripts/${command} DESTINATION ${CMAKE_INSTALL_DATADIR}/tpccgen/scripts)
  # A relative link, so that the installed tree can move (DESTDIR, the package); the prefix
  # is the one given at install time.
  file(RELATIVE_PATH target /prefix/${CMAKE_INSTALL_BINDIR}
       /prefix/${CMAKE_INSTALL_DATADIR}/tpccgen/scripts/${command})
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK ${target} \"\${bin}/tpccgen-${command}\" SYMBOLIC)
    message(STATUS \"Installing: \${bin}/tpccgen-${command}\")")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tpccgen)
set(CPACK_PACKAGE_VENDOR tpccgen)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "writes the initial data of the TPC-C schema as CSV files")
set(CPACK_PACKAGE_DESCRIPTION
    "tpccgen writes the nine tables of the TPC-C schema as CSV files, in parallel, reproducibly\n\
with a seed, and as shards that concatenate to one run. Load commands for PostgreSQL, SQLite\n\
and MySQL/MariaDB come with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tpccgen developers <tpccgen@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# The libraries the program links (libtbb12, libstdc++6, libc6...) as Debian names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-client, sqlite3, mariadb-client")
include(CPack)
