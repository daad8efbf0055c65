# Applied to the project's own targets only; the engines keep their own flags.
function(talvenor_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TALVENOR_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
