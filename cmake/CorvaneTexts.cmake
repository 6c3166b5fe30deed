# The texts that more than one place says: --help, the manual page and the
# AppStream file take them from here, so that they cannot come to differ.
#
# What each setting of the driver library does, as --help lists it; the
# manual page starts the setting's paragraph with it.
set(CORVANE_TRACE_SETTING "append every frame of every slot to FILE as a candump log line, or as pcapng where FILE ends in .pcapng")
set(CORVANE_SLOT_SETTING "serve that slot by the SocketCAN interface IFNAME")
# What the slots are, in the manual page's description and the AppStream
# file's.
set(CORVANE_SLOTS_TEXT "Each slot is a simulated module that transmits on its own clock or, where a \
setting maps it, a Linux SocketCAN interface that the library's own thread sends to on the same fixed \
grid, counting a frame when the interface gives it back.")

# text with its first letter in capitals, as a sentence starts.
function(corvane_sentence_of text out)
    string(SUBSTRING "${text}" 0 1 first)
    string(SUBSTRING "${text}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    set(${out} "${first}${rest}" PARENT_SCOPE)
endfunction()
corvane_sentence_of("${CORVANE_TRACE_SETTING}" CORVANE_TRACE_SETTING_SENTENCE)
corvane_sentence_of("${CORVANE_SLOT_SETTING}" CORVANE_SLOT_SETTING_SENTENCE)
