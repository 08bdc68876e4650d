// MORVANE's smallest scene (POV-Ray 3.7): one box per sample, as tall as the sample.
//   morvane picture.png heightmap.txt heightmap.inc
//   povray +Iboxes.pov +Oboxes.png +W640 +H480
// hf_arr[0] is the bottom row of the picture: it stands nearest to the camera.
#version 3.7;
global_settings { assumed_gamma 1.0 }

#include "heightmap.inc"

#declare Side = max(dimx, dimy);
#for (R, 0, dimy - 1)
  #for (C, 0, dimx - 1)
    box { <C, 0, R>, <C + 1, (1 + hf_arr[R][C]) / 256 * Side / 4, R + 1> pigment { rgb 1 } }
  #end
#end

camera { location <dimx / 2, 0.8 * Side, -0.4 * Side> look_at <dimx / 2, 0, 0.45 * dimy> }
light_source { <-Side, 2 * Side, -Side> rgb 1 }
background { rgb <0.2, 0.3, 0.5> }
