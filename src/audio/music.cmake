# Composite sounds, the music source and the music player of kel_audio (the device, mixer
# and converter base are in this folder's CMakeLists.txt).
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(kel_audio PRIVATE
  ${dir}/composite_params.cpp ${dir}/composite_converter.cpp ${dir}/music_options_reader.cpp
  ${dir}/music_source.cpp ${dir}/music_loader.cpp ${dir}/play_items.cpp ${dir}/kel_music_player.cpp
  ${dir}/show_sound_renderer.cpp)
target_link_libraries(kel_audio PUBLIC kel_model)
