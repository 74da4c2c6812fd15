# Builds and runs the consumer in tests/consumer one way, chosen by MODE:
#   install       builds tessary, installs it into a scratch prefix and moves the installed tree,
#                 so that the next two must find it where it now lies;
#   find_package  a CMake project against the moved prefix;
#   pkg_config    a plain compiler command with the flags `pkg-config --cflags --libs` gives;
#   subdirectory  a CMake project that adds the source tree with add_subdirectory.
set(moved ${WORK_DIR}/moved)

# Runs one step; its standard output is kept in `out`.
function(step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer step ${name} failed (${rc}):\n${stdout}${stderr}")
  endif()
  set(out "${stdout}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "install")
  set(prefix ${WORK_DIR}/prefix)
  # The library's build tree is kept between runs so that a second run builds only what changed.
  file(REMOVE_RECURSE ${prefix} ${moved})
  step(configure-lib ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/lib -G ${GENERATOR}
       -DCMAKE_BUILD_TYPE=Release -DTESSARY_BUILD_TESTS=OFF -DTESSARY_BUILD_BENCHMARKS=OFF
       -DTESSARY_BUILD_TOOLS=OFF -DCMAKE_INSTALL_PREFIX=${prefix})
  step(build-lib ${CMAKE_COMMAND} --build ${WORK_DIR}/lib --parallel 4)
  step(install-lib ${CMAKE_COMMAND} --install ${WORK_DIR}/lib)
  file(RENAME ${prefix} ${moved})
elseif(MODE STREQUAL "find_package")
  file(REMOVE_RECURSE ${WORK_DIR}/app)
  step(configure-app ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/app
       -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${moved})
  step(build-app ${CMAKE_COMMAND} --build ${WORK_DIR}/app)
  step(run-app ${WORK_DIR}/app/consumer)
elseif(MODE STREQUAL "pkg_config")
  file(REMOVE_RECURSE ${WORK_DIR}/pc)
  file(MAKE_DIRECTORY ${WORK_DIR}/pc)
  file(GLOB_RECURSE pc_file ${moved}/tessary.pc)
  if(NOT pc_file)
    message(FATAL_ERROR "consumer: no tessary.pc installed under ${moved}")
  endif()
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  step(pkg-config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
       ${PKG_CONFIG} --cflags --libs tessary)
  string(STRIP "${out}" flags)
  string(FIND "${flags}" "${moved}/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "consumer: pkg-config does not name the moved prefix: ${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  step(build-pc ${CXX} ${SOURCE_DIR}/tests/consumer/main.cpp ${flags} -o ${WORK_DIR}/pc/consumer)
  step(run-pc ${WORK_DIR}/pc/consumer)
elseif(MODE STREQUAL "subdirectory")
  step(configure-sub ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/sub
       -G ${GENERATOR} -DTESSARY_SUBDIR=${SOURCE_DIR})
  step(build-sub ${CMAKE_COMMAND} --build ${WORK_DIR}/sub --parallel 4)
  step(run-sub ${WORK_DIR}/sub/consumer)
else()
  message(FATAL_ERROR "consumer: unknown MODE '${MODE}'")
endif()
