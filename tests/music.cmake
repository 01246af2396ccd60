# Background music: the cycle, the FluidSynth player, the shipped pieces.
kalmor_add_test(tst_music_cycle SOURCES tst_music_cycle.cpp tst_music_fixtures.h LIBS kalmor_music kalmor_fluid TIMEOUT 60)
kalmor_add_test(tst_music_player SOURCES tst_music_player.cpp tst_music_fixtures.h LIBS kalmor_music kalmor_fluid TIMEOUT 60)
kalmor_add_test(tst_music_pieces SOURCES tst_music_pieces.cpp tst_music_fixtures.h tst_pieces.h LIBS kalmor_music kalmor_fluid kalmor_midifile TIMEOUT 120)
# The player and the main window's music on a private PulseAudio and a
# private PipeWire that the test starts and stops.
kalmor_add_test(tst_music_pulse SOURCES tst_music_pulse.cpp PulseServer.h tst_music_fixtures.h LIBS kalmor_game kalmor_fluid kalmor_testing TIMEOUT 400)
# The part of the SoundFont each piece loads sounds as the whole font.
kalmor_add_test(tst_music_soundfont SOURCES tst_music_soundfont.cpp tst_music_fixtures.h tst_pieces.h LIBS kalmor_music kalmor_fluid kalmor_midifile TIMEOUT 120)
