# The decoder tests (the device, mixer and converter base are tested in this folder's
# CMakeLists.txt).
set(dir ${CMAKE_CURRENT_LIST_DIR})
add_library(kel_sound_fixtures STATIC ${dir}/sound_fixtures.cpp)
target_include_directories(kel_sound_fixtures PUBLIC ${dir} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kel_sound_fixtures PUBLIC kel_audio kel_media_fixtures)

kel_test(test_audio_decoders
  SOURCES ${dir}/adpcm_decoder_test.cpp ${dir}/mpeg_header_test.cpp ${dir}/media_info_test.cpp
          ${dir}/decoders_test.cpp ${dir}/decoder_playback_test.cpp
          ${dir}/show_sound_streams_test.cpp
  DEPS kel_audio kel_sound_fixtures)

# Writes the seed corpora of the sound fuzz targets (fuzz/corpus/audio_*).
add_executable(write_audio_fuzz_seeds ${dir}/write_audio_fuzz_seeds.cpp)
target_link_libraries(write_audio_fuzz_seeds PRIVATE kel_sound_fixtures)
