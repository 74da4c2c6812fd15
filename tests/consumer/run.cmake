# Installs tessary into a scratch prefix, then builds and runs a consumer two ways: through
# find_package against the installed prefix, and through add_subdirectory. The builds take four
# jobs: a bare --parallel means unlimited make jobs, which exhausts a shared machine.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
foreach(step
    "configure-lib;${CMAKE_COMMAND};-S;${SOURCE_DIR};-B;${WORK_DIR}/lib;-G;${GENERATOR};-DCMAKE_BUILD_TYPE=Release;-DTESSARY_BUILD_TESTS=OFF;-DTESSARY_BUILD_BENCHMARKS=OFF;-DTESSARY_BUILD_TOOLS=OFF;-DCMAKE_INSTALL_PREFIX=${prefix}"
    "build-lib;${CMAKE_COMMAND};--build;${WORK_DIR}/lib;--parallel;4"
    "install-lib;${CMAKE_COMMAND};--install;${WORK_DIR}/lib"
    "configure-app;${CMAKE_COMMAND};-S;${SOURCE_DIR}/tests/consumer;-B;${WORK_DIR}/app;-G;${GENERATOR};-DCMAKE_PREFIX_PATH=${prefix}"
    "build-app;${CMAKE_COMMAND};--build;${WORK_DIR}/app"
    "run-app;${WORK_DIR}/app/consumer"
    "configure-sub;${CMAKE_COMMAND};-S;${SOURCE_DIR}/tests/consumer;-B;${WORK_DIR}/sub;-G;${GENERATOR};-DTESSARY_SUBDIR=${SOURCE_DIR}"
    "build-sub;${CMAKE_COMMAND};--build;${WORK_DIR}/sub;--parallel;4"
    "run-sub;${WORK_DIR}/sub/consumer")
  list(POP_FRONT step name)
  execute_process(COMMAND ${step} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer step ${name} failed (${rc}):\n${out}")
  endif()
endforeach()
