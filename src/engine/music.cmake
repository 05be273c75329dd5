# The engine's music player over the sound card's clock (src/audio).
target_sources(kel_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/show_music_player.cpp)
target_link_libraries(kel_engine PUBLIC kel_audio)
