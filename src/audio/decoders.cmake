# The decoders, probes and built-in decoder slots of kel_audio (the device, mixer and
# converter base are in this folder's CMakeLists.txt).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KEL_DECODER_DEPS REQUIRED IMPORTED_TARGET GLOBAL libmpg123 vorbisfile)
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(kel_audio PRIVATE
  ${dir}/adpcm_decoder.cpp ${dir}/adpcm_converter.cpp ${dir}/mpeg_header.cpp ${dir}/mpeg_info.cpp
  ${dir}/mpeg_converter.cpp ${dir}/riff_info.cpp ${dir}/ogg_converter.cpp ${dir}/ffmpeg_converter.cpp
  ${dir}/media_info_extractor.cpp ${dir}/decoder_registry.cpp ${dir}/sound_file_reader.cpp
  ${dir}/show_sound_streams.cpp)
target_link_libraries(kel_audio PUBLIC kel_show kel_video PkgConfig::KEL_DECODER_DEPS)
