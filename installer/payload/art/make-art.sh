#!/bin/sh
# Draws the installer's pictures with ImageMagick: the same bytes on every build (fixed noise
# seed, no time stamps, no metadata).
#   make-art.sh CONVERT background OUT.jpg   1215 x 717 baseline JPEG
#   make-art.sh CONVERT icon OUT.png         72 x 72 PNG with alpha
set -e
convert=$1 what=$2 out=$3
case $what in
background)
  # Deep indigo, lit from the top right, with two soft glows and a few faint lines; dark enough
  # everywhere for white text.
  "$convert" -size 1215x717 -define gradient:angle=135 gradient:'#27207a-#070b24' \
    \( -size 1215x717 xc:none \
       -fill 'rgba(92,70,255,0.35)' -draw 'circle 1010,120 1010,470' \
       -fill 'rgba(40,140,255,0.22)' -draw 'circle 160,690 160,1010' \
       -fill 'rgba(150,90,255,0.18)' -draw 'circle 620,-180 620,200' \
       -blur 0x90 \) -compose over -composite \
    \( -size 1215x717 xc:none -fill none -strokewidth 2 \
       -stroke 'rgba(255,255,255,0.06)' \
       -draw 'circle 1080,640 1080,900' -draw 'circle 1080,640 1080,800' -draw 'circle 1080,640 1080,700' \
       -stroke 'rgba(255,255,255,0.04)' \
       -draw 'line 0,560 1215,260' -draw 'line 0,600 1215,300' \) -compose over -composite \
    -seed 7 -attenuate 0.25 +noise Uniform \
    -strip -interlace none -sampling-factor 4:2:0 -quality 92 -define jpeg:dct-method=int \
    "jpeg:$out"
  ;;
icon)
  # A rounded square in the accent gradient with a white "Q".
  "$convert" -size 72x72 xc:none \
    \( -size 72x72 -define gradient:angle=135 gradient:'#5ec8ff-#6a4dff' \
       \( -size 72x72 xc:black -fill white -draw 'roundrectangle 2,2 69,69 16,16' \) \
       -alpha off -compose copy_opacity -composite \) -compose over -composite \
    -fill none -stroke white -strokewidth 7 -draw 'circle 35,34 35,16' -draw 'line 42,42 55,56' \
    -depth 8 -strip -define png:exclude-chunks=date,time \
    "png32:$out"
  ;;
*) echo "make-art.sh: unknown picture $what" >&2; exit 1 ;;
esac
