# Runs the probes' tests (PROBES: their build folder) in a ctest of their own (CTEST), with
# SKIP_PROBE set, and checks how that ctest shows each: a skip is "Skipped", never
# "Passed", and a failure beside a skip is "Failed".
function(run_probes mode)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SKIP_PROBE=${mode} ${CTEST} --test-dir ${PROBES}
                    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
    set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect mode test status)
    if(NOT out MATCHES "Test +#[0-9]+: ${test} \\.+[* ]+${status} ")
        message(FATAL_ERROR "with SKIP_PROBE=${mode}, ${test} is not shown as ${status}:\n${out}")
    endif()
endfunction()

run_probes(skip)
expect(skip skip_probe_qt Skipped)
expect(skip SkipProbe.SkipsWhenAsked Skipped)
expect(skip SkipProbe.Passes Passed)
run_probes(fail)
expect(fail skip_probe_qt Failed)
