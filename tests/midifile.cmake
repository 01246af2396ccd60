# The reader of MIDI files, on files made of a few bytes.
kalmor_add_test(tst_midifile SOURCES tst_midifile.cpp LIBS kalmor_midifile TIMEOUT 60)
