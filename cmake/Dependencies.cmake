find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Svg Test DBus)

# The engines come prebuilt from scripts/build-engines.sh; its prefix is given
# as TALVENOR_ENGINE_PREFIX (or found through CMAKE_PREFIX_PATH).
set(TALVENOR_ENGINE_PREFIX "" CACHE PATH "Install prefix of the prebuilt ggml, llama and whisper")
if(TALVENOR_ENGINE_PREFIX)
  list(PREPEND CMAKE_PREFIX_PATH "${TALVENOR_ENGINE_PREFIX}")
  # A new prefix (other versions or flags) must replace the cached package folders.
  foreach(pkg ggml llama whisper parakeet)
    set(${pkg}_DIR "${TALVENOR_ENGINE_PREFIX}/lib/cmake/${pkg}" CACHE PATH "" FORCE)
  endforeach()
endif()
find_package(ggml REQUIRED)
find_package(llama REQUIRED)
find_package(whisper REQUIRED)
find_package(parakeet REQUIRED)
# The engine build keeps a vocabulary-only GGUF file of the llama.cpp sources
# for the tests' tiny language model.
get_filename_component(_talvenor_engines "${llama_DIR}/../../.." ABSOLUTE)
set(TALVENOR_LLAMA_VOCAB_FILE "${_talvenor_engines}/share/llama/vocab/ggml-vocab-qwen2.gguf")

if(TALVENOR_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TALVENOR_BENCH)
  find_package(benchmark REQUIRED)
endif()
