/* The order of the player's code in its module object (ld -r -T, player/CMakeLists.txt) and in
 * the decoder's benchmark object: everything in one .text, as the camera's module loader takes it.
 * The camera's core fetches code through a 4 KB instruction cache of two ways (two lines of 16
 * bytes for each address modulo 2 KB): code that runs in one loop fits it when it lies in at most
 * 4 KB in a row, wherever the loader puts the module.
 * hwin.cpp and mdct.cpp are compiled with a section for each function, so that their hot path
 * is placed here: a long block's subband loop of the hybrid filter bank, which runs eight times
 * a granule, calls long_subband and imdct18 from hybrid's first 512 bytes (imdct18 2260 bytes,
 * long_subband 560, then hybrid: about 3.3 KB in a row on the PowerPC); the granule's other
 * calls of the stage follow. The other units keep their order in the decoder's list of sources. */
SECTIONS
{
  .text 0 :
  {
    *(.text)
    *(.text.imdct18)
    *(.text.*long_subband*)
    *(.text.hybrid)
    *(.text.FreqInvert)
    *(.text.antialias)
    *(.text.sum_f_bands)
    *(.text.hybrid_sum)
    *(.text .text.*)
  }
}
