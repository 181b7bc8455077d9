# The Windows window peer, mended by the patches of cmake/juce-patches that
# name it; each patch's header says what it mends and which test fails without it.
set(windows_peer native/juce_win32_Windowing.cpp)
quillora_read_juce(juce_gui_basics ${windows_peer} peer)
quillora_apply_patch(peer ${windows_peer} 0014-windows-peer-frames-without-vertical-blank.patch)
quillora_write_mended(juce_gui_basics ${windows_peer} "${peer}" juce_gui_basics)
