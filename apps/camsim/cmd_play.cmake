# `camsim play` reads each stream's format with the decoder's own stream driver.
target_link_libraries(camsim PRIVATE decoder)
