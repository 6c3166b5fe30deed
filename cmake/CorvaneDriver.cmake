# corvane_use_driver(target driver): the program `target` calls the driver
# library through `driver`, either libz4736 (z4736) or the tests' recording
# fake (z4736_fake). corvane_module links "$<TARGET_PROPERTY:Z4736_DRIVER>",
# so the choice lands on the link line after the code that calls it.
function(corvane_use_driver target driver)
    set_target_properties(${target} PROPERTIES Z4736_DRIVER ${driver})
endfunction()
