#!/usr/bin/env bash
# Makes the outside check's held-back set of photos and videos, as people's cameras, phones and screens
# make them, in folder $1 (outside the repository; nothing is fetched): camera JPEGs of 12 and 48
# megapixels with each EXIF orientation, progressive and CMYK JPEGs, 16-bit and transparent PNGs, an
# animated GIF, lossy, lossless and animated WebP, a phone's HEIC portrait, H.264 MP4s turned 90, 180 and
# 270 degrees by their metadata, a MOV with sound, and a long video of about 200 MB ($BIG_MB to change).
# Each photo's upright picture goes beside it as NAME.upright.png (what a viewer must show), each
# video's first upright frame as NAME.upright.png. Needs ImageMagick, ffmpeg with x264, libheif-dev.
set -euo pipefail
out=${1:?folder}
big_mb=${BIG_MB:-200}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
cc -O2 -o heicorient "$here/heicorient.c" $(pkg-config --cflags --libs libheif)

# A scene that tells every turn and mirror apart: a photo-like gradient with noise, a red block top left,
# a blue bar along the top right and a yellow disc low down.
scene() { # WIDTH HEIGHT OUT
    local w=$1 h=$2
    convert -size "${w}x${h}" gradient:'#3a6ea5'-'#c9b38a' -attenuate 0.4 +noise Gaussian \
        -fill '#d01010' -draw "rectangle 0,0 $((w / 4)),$((h / 4))" \
        -fill '#1030e0' -draw "rectangle $((w * 5 / 8)),0 $((w - 1)),$((h / 10))" \
        -fill '#f0e020' -draw "circle $((w / 3)),$((h * 3 / 4)) $((w / 3 + h / 8)),$((h * 3 / 4))" "$3"
}
# What is stored for EXIF orientation N so that applying N shows the scene upright.
stored_for() {
    case $1 in
    1) echo "" ;; 2) echo "-flop" ;; 3) echo "-rotate 180" ;; 4) echo "-flip" ;;
    5) echo "-transpose" ;; 6) echo "-rotate -90" ;; 7) echo "-transverse" ;; 8) echo "-rotate 90" ;;
    esac
}

scene 4000 3000 scene12.png
for o in 1 2 3 4 5 6 7 8; do
    # shellcheck disable=SC2046
    convert scene12.png $(stored_for "$o") -sampling-factor 2x2 -quality 92 "camera-12mp-o$o.jpg"
    python3 "$here/exiforient.py" "camera-12mp-o$o.jpg" "$o"
    cp scene12.png "camera-12mp-o$o.jpg.upright.png"
done
scene 8000 6000 scene48.png
convert scene48.png -rotate -90 -quality 90 camera-48mp-o6.jpg
python3 "$here/exiforient.py" camera-48mp-o6.jpg 6
mv scene48.png camera-48mp-o6.jpg.upright.png
convert scene12.png -resize 2048x1536 -interlace JPEG -quality 85 progressive.jpg
convert progressive.jpg progressive.jpg.upright.png
convert scene12.png -resize 1600x1200 -colorspace CMYK -quality 90 cmyk.jpg
convert scene12.png -resize 1600x1200 cmyk.jpg.upright.png
convert scene12.png -resize 1200x900 -depth 16 png48:deep-16bit.png
cp deep-16bit.png deep-16bit.png.upright.png
# A cut-out: the left half see-through (a viewer shows it on white once it is a JPEG).
convert scene12.png -resize 1200x900 \( -size 1200x900 xc:black -fill white -draw "rectangle 600,0 1199,899" \) \
    -alpha off -compose CopyOpacity -composite png32:alpha.png
convert alpha.png -background white -flatten alpha.png.upright.png
convert -delay 20 -size 320x240 xc:'#d01010' xc:'#10a010' xc:'#1030e0' -loop 0 animated.gif
convert -size 320x240 xc:'#d01010' animated.gif.upright.png
convert scene12.png -resize 1600x1200 -quality 80 -define webp:lossless=false lossy.webp
convert scene12.png -resize 1600x1200 lossy.webp.upright.png
convert scene12.png -resize 800x600 -define webp:lossless=true lossless.webp
convert scene12.png -resize 800x600 lossless.webp.upright.png
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=s=320x240:r=5:d=1" -loop 0 -c:v libwebp_anim animated.webp
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=s=320x240:r=5:d=1" -frames:v 1 animated.webp.upright.png
# A phone's portrait: the sensor's landscape pixels with the quarter turn in the file.
convert scene12.png -resize 3024x4032^ -gravity center -extent 3024x4032 scene-portrait.png
convert scene-portrait.png -rotate -90 -depth 8 ppm:portrait.ppm
./heicorient portrait.ppm phone-portrait.heic 6 80
mv scene-portrait.png phone-portrait.heic.upright.png
rm -f portrait.ppm

# Videos: a portrait phone clip is landscape H.264 with a rotation in its track's matrix.
clip() { # SIZE SECONDS OUT [extra args]
    local size=$1 seconds=$2 o=$3
    shift 3
    ffmpeg -loglevel error -y -f lavfi -i "testsrc2=s=$size:r=30:d=$seconds" -f lavfi -i "sine=f=440:d=$seconds" \
        -pix_fmt yuv420p -c:v libx264 -preset veryfast -c:a aac -shortest "$@" "$o"
}
clip 1280x720 4 landscape.mp4
for r in 90 180 270; do
    # The track says: turn by r clockwise to show. The stored clip is the upright one turned back. This
    # ffmpeg's "rotate" tag becomes a display matrix of that many degrees counter-clockwise.
    case $r in 90) back="transpose=2" ;; 180) back="hflip,vflip" ;; 270) back="transpose=1" ;; esac
    ffmpeg -loglevel error -y -i landscape.mp4 -vf "$back" -c:v libx264 -preset veryfast -c:a copy stored.mp4
    ffmpeg -loglevel error -y -i stored.mp4 -c copy -metadata:s:v:0 rotate="$(((360 - r) % 360))" "phone-rot$r.mp4"
    ffmpeg -loglevel error -y -i landscape.mp4 -frames:v 1 "phone-rot$r.mp4.upright.png"
done
rm -f stored.mp4
ffmpeg -loglevel error -y -i landscape.mp4 -frames:v 1 landscape.mp4.upright.png
clip 1920x1080 3 camera.mov -f mov
ffmpeg -loglevel error -y -i camera.mov -frames:v 1 camera.mov.upright.png
# The long one: about $big_mb MB of 1080p at a camera's bit rate, with sound.
seconds=$((big_mb * 8 / 25))
clip 1920x1080 "$seconds" long.mp4 -b:v 25M -maxrate 25M -bufsize 50M -preset ultrafast
ffmpeg -loglevel error -y -i long.mp4 -frames:v 1 long.mp4.upright.png
rm -f scene12.png heicorient
# The set checks itself: each photo's own orientation applied gives its upright picture, and each
# clip's first frame turned as its track says gives its upright frame.
rmse() {
    convert "$1" -auto-orient -resize '64x64!' -depth 8 a.ppm
    convert "$2" -resize '64x64!' -depth 8 b.ppm
    { compare -metric RMSE a.ppm b.ppm null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p'
}
for f in camera-*.jpg phone-rot*.mp4; do
    case $f in *.mp4) ffmpeg -loglevel error -y -i "$f" -frames:v 1 frame.png && shown=frame.png ;; *) shown=$f ;; esac
    d=$(rmse "$shown" "$f.upright.png")
    awk -v d="$d" -v f="$f" 'BEGIN { if (d == "" || d + 0 > 0.05) { print f ": not upright by its own tag (" d ")"; exit 1 } }'
done
rm -f a.ppm b.ppm frame.png
ls -l "$out" | awk 'NR > 1 && $NF !~ /upright/ { print $5, $NF }'
