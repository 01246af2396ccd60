# The shipped pieces: their arrangement read back from the files, and their
# loudness rendered through the player.
kalmor_add_test(tst_music_arrangement SOURCES tst_music_arrangement.cpp tst_pieces.h LIBS kalmor_midifile TIMEOUT 60)
kalmor_add_test(tst_music_loudness SOURCES tst_music_loudness.cpp tst_pieces.h tst_loudness.h LIBS kalmor_music kalmor_fluid kalmor_midifile TIMEOUT 300)
