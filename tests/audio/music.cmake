# The tests of composite sounds, the music source and the music player (the device, mixer
# and converter base are tested in this folder's CMakeLists.txt).
set(dir ${CMAKE_CURRENT_LIST_DIR})
kel_test(test_music THREADED
  SOURCES ${dir}/composite_test.cpp ${dir}/music_source_test.cpp ${dir}/kel_music_player_test.cpp
          ${dir}/show_sound_renderer_test.cpp
  DEPS kel_audio)
