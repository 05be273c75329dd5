# The engine on the music player's clock.
target_sources(test_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/engine_music_test.cpp)
