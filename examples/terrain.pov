// MORVANE example scene (POV-Ray 3.7): a terrain built from a height-map include.
//
// The include file written by `morvane IMAGE VALUES INCLUDE` declares dimx, dimy and
// hf_arr[dimy][dimx] with samples 0 .. 255 (0 .. 65535 with --depth=16, whose include
// also declares hf_min and hf_max); hf_arr[0] is the bottom row of the picture
// and hf_arr[r][c] is column c, counted from the left. The scene lays the picture out
// as a map seen from the south: the bottom row is nearest to the camera and the left
// column lies to the west (-x).
//
// Render it from the folder that holds the include file:
//   povray +Iterrain.pov +Oterrain.png +W800 +H600 -D +A
// Options (floats may be given on the command line, e.g. Declare=HF_HEIGHT=3):
//   HF_FILE    name of the include file (string; declare it in a scene that
//              #includes this one), default "heightmap.inc"
//   HF_SIZE    length of the longer side of the terrain, default 10
//   HF_HEIGHT  height of the greatest sample (255, or 65535 at full depth), default 2.6
//   HF_WATER   water level as an 8-bit sample (0 .. 255), 0 for no water, default 24

#version 3.7;

global_settings { assumed_gamma 1.0 max_trace_level 6 }

#ifndef (HF_FILE)   #declare HF_FILE = "heightmap.inc"; #end
#ifndef (HF_SIZE)   #declare HF_SIZE = 10; #end
#ifndef (HF_HEIGHT) #declare HF_HEIGHT = 2.6; #end
#ifndef (HF_WATER)  #declare HF_WATER = 24; #end

#include HF_FILE
// The greatest sample: full-depth includes declare their scale.
#ifdef (hf_max) #declare HfTop = 65535; #else #declare HfTop = 255; #end

#if (dimx < 2 | dimy < 2)
  #error "terrain.pov needs a picture at least 2 pixels wide and 2 pixels high\n"
#end

#declare Cell = HF_SIZE / max(dimx - 1, dimy - 1);
#declare SizeX = (dimx - 1) * Cell;
#declare SizeZ = (dimy - 1) * Cell;
#declare Base = -0.25 * HF_HEIGHT;   // bottom of the terrain block

// Height of the sample in row R, column C (both clamped to the picture).
#macro HfY(R, C)
  (hf_arr[min(max(R, 0), dimy - 1)][min(max(C, 0), dimx - 1)] / HfTop * HF_HEIGHT)
#end

#macro HfPoint(R, C)
  <C * Cell - SizeX / 2, HfY(R, C), R * Cell - SizeZ / 2>
#end

// Surface normal from central differences (one-sided at the edges).
#macro HfNormal(R, C)
  #local C0 = max(C - 1, 0); #local C1 = min(C + 1, dimx - 1);
  #local R0 = max(R - 1, 0); #local R1 = min(R + 1, dimy - 1);
  #local DyDx = (HfY(R, C1) - HfY(R, C0)) / ((C1 - C0) * Cell);
  #local DyDz = (HfY(R1, C) - HfY(R0, C)) / ((R1 - R0) * Cell);
  vnormalize(<-DyDx, 1, -DyDz>)
#end

// --- Materials ---------------------------------------------------------------

#declare T_Rock = texture {
  pigment { granite color_map { [0 rgb <0.30, 0.27, 0.24>] [1 rgb <0.55, 0.50, 0.45>] } scale 0.6 }
  normal { granite 0.25 scale 0.3 }
  finish { diffuse 0.8 specular 0.05 }
}
#declare T_Grass = texture {
  pigment { bozo color_map { [0 rgb <0.16, 0.36, 0.10>] [1 rgb <0.30, 0.48, 0.14>] } scale 0.25 }
  normal { bumps 0.2 scale 0.05 }
  finish { diffuse 0.8 }
}
#declare T_Sand = texture {
  pigment { rgb <0.76, 0.68, 0.48> }
  normal { bumps 0.1 scale 0.03 }
  finish { diffuse 0.8 }
}
#declare T_Snow = texture {
  pigment { rgb <0.95, 0.96, 1.0> }
  finish { diffuse 0.9 specular 0.2 roughness 0.05 }
}

// Flat ground is grass (or snow high up), steep ground is rock.
#declare T_Low = texture { slope { y } texture_map { [0.76 T_Rock] [0.86 T_Grass] } }
#declare T_High = texture { slope { y } texture_map { [0.80 T_Rock] [0.88 T_Snow] } }

#declare WaterFrac = HF_WATER / 255;
#declare T_Terrain = texture {
  gradient y
  texture_map {
    [0.00 T_Sand]
    [min(WaterFrac + 0.02, 0.99) T_Sand]
    [min(WaterFrac + 0.05, 0.99) T_Low]
    [0.62 T_Low]
    [0.72 T_Rock]
    [0.78 T_High]
    [1.00 T_High]
  }
  scale HF_HEIGHT * 1.0001
}

#declare T_Strata = texture {
  pigment {
    gradient y
    color_map {
      [0.0 rgb <0.35, 0.24, 0.15>] [0.4 rgb <0.45, 0.32, 0.20>]
      [0.6 rgb <0.40, 0.28, 0.17>] [1.0 rgb <0.52, 0.40, 0.27>]
    }
    turbulence 0.15 scale 0.3
  }
  finish { diffuse 0.7 }
}

// --- The surface -----------------------------------------------------------

#declare Terrain = mesh2 {
  vertex_vectors {
    dimx * dimy
    #for (R, 0, dimy - 1) #for (C, 0, dimx - 1) , HfPoint(R, C) #end #end
  }
  normal_vectors {
    dimx * dimy
    #for (R, 0, dimy - 1) #for (C, 0, dimx - 1) , HfNormal(R, C) #end #end
  }
  face_indices {
    (dimx - 1) * (dimy - 1) * 2
    #for (R, 0, dimy - 2)
      #for (C, 0, dimx - 2)
        #local I = R * dimx + C;
        , <I, I + 1, I + dimx + 1>, <I, I + dimx + 1, I + dimx>
      #end
    #end
  }
  texture { T_Terrain }
}

// The four sides of the block, from the edge of the surface down to Base.
#macro SkirtQuad(P0, P1)
  triangle { P0, P1, <P1.x, Base, P1.z> }
  triangle { P0, <P1.x, Base, P1.z>, <P0.x, Base, P0.z> }
#end

#declare Skirt = union {
  #for (C, 0, dimx - 2)
    SkirtQuad(HfPoint(0, C), HfPoint(0, C + 1))
    SkirtQuad(HfPoint(dimy - 1, C), HfPoint(dimy - 1, C + 1))
  #end
  #for (R, 0, dimy - 2)
    SkirtQuad(HfPoint(R, 0), HfPoint(R + 1, 0))
    SkirtQuad(HfPoint(R, dimx - 1), HfPoint(R + 1, dimx - 1))
  #end
  box { <-SizeX / 2, Base, -SizeZ / 2>, <SizeX / 2, Base + 0.001, SizeZ / 2> }
  texture { T_Strata }
}

object { Terrain }
object { Skirt }

#if (HF_WATER > 0)
  box {
    <-SizeX / 2 + 0.001, Base + 0.01, -SizeZ / 2 + 0.001>,
    <SizeX / 2 - 0.001, WaterFrac * HF_HEIGHT, SizeZ / 2 - 0.001>
    texture {
      pigment { rgbf <0.10, 0.35, 0.60, 0.50> }
      normal { ripples 0.15 frequency 8 scale 0.8 }
      finish { diffuse 0.3 specular 0.6 roughness 0.01 reflection { 0.05, 0.35 fresnel on } conserve_energy }
    }
    interior { ior 1.33 fade_distance 0.4 fade_power 1001 fade_color <0.05, 0.18, 0.25> }
  }
#end

// --- Stage -------------------------------------------------------------------

#declare Far = max(SizeX, SizeZ);

// A table for the block to stand on, fading into the sky far away.
plane {
  y, Base
  pigment { checker rgb <0.24, 0.23, 0.22>, rgb <0.20, 0.19, 0.18> scale Far / 5 }
  finish { diffuse 0.7 specular 0.1 roughness 0.1 }
}
fog { distance 12 * Far color rgb <0.55, 0.62, 0.75> }

sky_sphere {
  pigment {
    gradient y
    color_map { [0.0 rgb <0.85, 0.88, 0.95>] [0.35 rgb <0.45, 0.62, 0.90>] [1.0 rgb <0.20, 0.38, 0.75>] }
  }
}

camera {
  perspective
  location <-0.45 * Far, 0.62 * Far, -1.25 * Far>
  look_at <0, 0.05 * HF_HEIGHT, 0.05 * Far>
  right x * image_width / image_height
  angle 42
}

// A low afternoon sun from the west gives the slopes relief.
light_source {
  <-3 * Far, 1.9 * Far, 0.4 * Far>
  color rgb <1.45, 1.36, 1.20>
  area_light <0.3 * Far, 0, 0>, <0, 0, 0.3 * Far>, 3, 3 adaptive 1 jitter circular orient
}
// Sky fill light.
light_source { <2 * Far, 4 * Far, -3 * Far> color rgb <0.22, 0.26, 0.34> shadowless }
