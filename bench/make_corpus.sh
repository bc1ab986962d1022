#!/usr/bin/env bash
# Makes the benchmark's page corpus: PostScript documents written here (prose, dense
# two-column text, a code listing, coloured text, a table, charts, shadings, a slide), a
# photo-like page from qv_bench_photo and a white page, all rendered by Ghostscript at
# 300 dpi on A4 (2480 x 3508), then joined into one P6 stream.
# Usage: make_corpus.sh OUTDIR PHOTO_PROGRAM
# Leaves OUTDIR/pages/NN-name.ppm and OUTDIR/corpus.ppm; does nothing when they are current.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 OUTDIR PHOTO_PROGRAM" >&2
    exit 2
fi
out=$1
photo=$2
width=2480
height=3508

command -v gs >/dev/null || { echo "make_corpus: Ghostscript (gs) is not installed" >&2; exit 1; }
[ -x "$photo" ] || { echo "make_corpus: $photo is not an executable" >&2; exit 1; }

# The corpus is remade when this script or the photo program changes.
stamp=$( (cat "$0" "$photo"; gs --version) | sha256sum | cut -d' ' -f1)
if [ -f "$out/corpus.ppm" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi
rm -rf "$out"
mkdir -p "$out/src" "$out/pages"

# Pseudo-random words in paragraphs. A Park-Miller generator keeps every awk and every
# machine on the same text.
words() {  # seed paragraphs min-words max-words links(0/1)
    awk -v seed="$1" -v paras="$2" -v minw="$3" -v maxw="$4" -v links="$5" '
    function rnd() { state = (state * 16807) % 2147483647; return state / 2147483647 }
    BEGIN {
        state = seed
        n = split("the of and to in is that for it as was with be by on not he this are or " \
            "his from at which but have an they you were her all she there would their we him " \
            "been has when who will more no if out so said what up its about into than them can " \
            "only other new some could time these two may then do first any my now such like our " \
            "over man me even most made after also did many before must through back years where " \
            "much your way well down should because each just those people how too little state " \
            "good very make world still own see men work long get here between both life being " \
            "under never day same another know while last might great old year off come since " \
            "against go came right used take three printer paper toner raster driver page colour " \
            "resolution duplex tray network spooler document", w, " ")
        for (p = 0; p < paras; p++) {
            if (p > 0 && rnd() < 0.25) {
                k = 2 + int(rnd() * 4); t = ""
                for (i = 0; i < k; i++) {
                    x = w[1 + int(rnd() * n)]
                    t = t (i ? " " : "") toupper(substr(x, 1, 1)) substr(x, 2)
                }
                print "(" t ") H"
            }
            k = minw + int(rnd() * (maxw - minw)); cap = 1; line = "["
            for (i = 0; i < k; i++) {
                x = w[1 + int(rnd() * n)]
                if (cap) { x = toupper(substr(x, 1, 1)) substr(x, 2); cap = 0 }
                if (i == k - 1 || rnd() < 0.09) { x = x "."; cap = 1 }
                else if (rnd() < 0.07) { x = x "," }
                op = (links && rnd() < 0.04) ? "L" : "W"
                line = line "(" x ") /" op " "
                if (length(line) > 200) { print line; line = "" }
            }
            print line "] P"
        }
    }'
}

# Text layout in PostScript: words flow into lines and columns, headings in their own font.
prolog() {  # title body-font size lead columns
    cat <<EOF
%!PS-Adobe-3.0
/LM 72 def /RM 523 def /TM 760 def /BM 70 def
/ncol $5 def /gap 24 def /col 0 def
/cw RM LM sub gap ncol 1 sub mul sub ncol div def
/cl LM def /cr LM cw add def
/lead $4 def /BodyFont /$2 findfont $3 scalefont def
/HFont /$2 findfont $3 1.5 mul scalefont def
/HColor [0 0 0] def /LColor [0 0 0] def
/full false def
/y TM def
/nextcol {
  col 1 add ncol lt
  { /col col 1 add def /cl cl cw add gap add def /cr cl cw add def /y TM def }
  { /full true def } ifelse
} def
/NL { /y y lead sub def y BM lt { nextcol } if cl y moveto } def
/fits { stringwidth pop currentpoint pop add cr le } def
/W { full { pop } { dup fits not { NL } if full { pop } { show ( ) show } ifelse } ifelse } def
/L { full { pop } { LColor aload pop setrgbcolor W 0 setgray } ifelse } def
/P { { dup type /nametype eq { load exec } if } forall NL
     /y y lead 0.5 mul sub def cl y moveto } def
/H { full { pop } {
       /y y lead 0.7 mul sub def y BM lead 2 mul add lt { nextcol } if cl y moveto
       HFont setfont HColor aload pop setrgbcolor show 0 setgray BodyFont setfont NL
     } ifelse } def
% Running head and folio.
/Helvetica findfont 8 scalefont setfont
LM 800 moveto ($1) show
RM 800 moveto (Page 1) dup stringwidth pop neg 0 rmoveto show
0.4 setlinewidth LM 792 moveto RM 792 lineto stroke
LM 40 moveto (Quorvel print path benchmark corpus) show
BodyFont setfont cl y moveto
EOF
}

# 1: plain prose, one column of Times.
{
    prolog "Annual report on printing" Times-Roman 11 13.5 1
    echo "/HFont /Times-Bold findfont 18 scalefont def"
    echo "(On the Movement of Paper) H"
    words 11 40 40 110 0
    echo "showpage"
} >"$out/src/01-text-prose.ps"

# 2: dense two-column text in a small sans serif.
{
    prolog "Technical notes, volume 2" Helvetica 8 9.6 2
    echo "/HFont /Helvetica-Bold findfont 10 scalefont def"
    words 22 80 30 140 0
    echo "showpage"
} >"$out/src/02-text-columns.ps"

# 3: a code listing in Courier.
{
    prolog "listing: raster.c" Courier 9 10.6 1
    echo "/CL { full { pop } { show NL } ifelse } def"
    awk '
    function rnd() { state = (state * 16807) % 2147483647; return state / 2147483647 }
    function emit(s) { gsub(/[()\\]/, "\\\\&", s); print "(" s ") CL" }
    BEGIN {
        state = 33
        split("count width height line pixel run buffer offset total index", v, " ")
        for (f = 0; f < 7; f++) {
            a = v[1 + int(rnd() * 10)]; b = v[1 + int(rnd() * 10)]
            emit("/* Walks every " a " of the " b " and keeps the running state. */")
            emit("static int process_" a "_" f "(const unsigned char *" b ", int " a ")")
            emit("{")
            emit("    int i, result = 0;")
            emit("    for (i = 0; i < " a "; i++) {")
            emit("        if (" b "[i] != " b "[i + 1])")
            emit("            result += " b "[i] * " (3 + f) ";")
            emit("        else")
            emit("            result ^= (result << " (1 + f) ") | " b "[i];")
            emit("    }")
            emit("    return result;")
            emit("}")
            emit("")
        }
    }'
    echo "showpage"
} >"$out/src/03-text-code.ps"

# 4: text with coloured headings and coloured links.
{
    prolog "Newsletter" Helvetica 10 12.5 1
    echo "/HFont /Helvetica-Bold findfont 15 scalefont def"
    echo "/HColor [0.05 0.25 0.6] def /LColor [0.8 0.1 0.1] def"
    echo "(What is new this season) H"
    words 44 30 50 100 1
    echo "showpage"
} >"$out/src/04-text-colour.ps"

# 5: a table with rules and shaded rows.
cat >"$out/src/05-table.ps" <<'EOF'
%!PS-Adobe-3.0
/Helvetica-Bold findfont 16 scalefont setfont
72 780 moveto (Quarterly page counts by printer) show
/rows 40 def /cols 7 def /x0 60 def /y0 750 def /rh 16 def /cwid 68 def
/Helvetica findfont 8 scalefont setfont
0 1 rows 1 sub {
  /r exch def
  /yy y0 r 1 add rh mul sub def
  r 0 eq { 0.1 0.2 0.45 setrgbcolor x0 yy cols cwid mul rh rectfill }
  { r 2 mod 0 eq { 0.92 setgray x0 yy cols cwid mul rh rectfill } if } ifelse
  0 1 cols 1 sub {
    /c exch def
    r 0 eq { 1 setgray } { 0 setgray } ifelse
    x0 c cwid mul add 4 add yy 5 add moveto
    r 0 eq { (Column ) show c 1 add 3 string cvs show }
    { c 0 eq { (Printer ) show r 3 string cvs show }
      { r 37 mul c 101 mul add 9973 mod 12 string cvs show } ifelse } ifelse
  } for
} for
0 setgray 0.5 setlinewidth
0 1 rows { rh mul y0 exch sub x0 exch moveto cols cwid mul 0 rlineto stroke } for
0 1 cols { cwid mul x0 add y0 moveto 0 rows rh mul neg rlineto stroke } for
/Times-Italic findfont 10 scalefont setfont
72 70 moveto (Figures are rounded; the last column holds the running total.) show
showpage
EOF

# 6: charts: bars, a pie and a line graph.
cat >"$out/src/06-charts.ps" <<'EOF'
%!PS-Adobe-3.0
/Helvetica-Bold findfont 16 scalefont setfont
72 780 moveto (Pages printed per week) show
/Helvetica findfont 8 scalefont setfont
0 setgray 1 setlinewidth 80 480 moveto 80 760 lineto stroke 80 480 moveto 520 480 lineto stroke
/colours [[0.85 0.2 0.2] [0.2 0.55 0.85] [0.3 0.7 0.3] [0.95 0.7 0.1]] def
0 1 15 {
  /i exch def
  colours i 4 mod get aload pop setrgbcolor
  90 i 27 mul add 481 20 i 7 mul 13 mod 1 add 18 mul rectfill
  0 setgray 92 i 27 mul add 468 moveto (W) show i 1 add 2 string cvs show
} for
0 0.1 0.2 setrgbcolor
0 1 5 { /t exch def 60 480 t 50 mul add moveto t 50 mul 3 string cvs show } for
% Pie chart.
/slices [0.31 0.22 0.18 0.12 0.09 0.08] def
/a 90 def
0 1 5 {
  /i exch def
  /s slices i get 360 mul def
  i 3 mul 7 mod 7 div 0.4 add i 2 mul 5 mod 5 div 0.2 add 1 i 6 div sub setrgbcolor
  200 300 moveto 200 300 130 a a s add arc closepath fill
  /a a s add def
} for
0 setgray 200 300 130 0 360 arc stroke
% Line graph.
1.5 setlinewidth 0.6 0 0.6 setrgbcolor
42 srand
380 200 moveto
0 1 40 { /i exch def 380 i 4 mul add 200 rand 1000 mod 10 div add i 3 mul add lineto } for stroke
0 setgray 0.5 setlinewidth 370 190 moveto 560 190 lineto stroke 370 190 moveto 370 420 lineto stroke
72 60 moveto (Source: print server accounting, all queues.) show
showpage
EOF

# 7: smooth shadings and line art.
cat >"$out/src/07-shading.ps" <<'EOF'
%!PS-Adobe-3.0
gsave
60 430 475 350 rectclip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [60 430 535 780]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [0.1 0.2 0.7] /C1 [0.95 0.85 0.3] /N 1 >>
   /Extend [true true] >> shfill
grestore
gsave
300 250 150 0 360 arc clip
<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [260 290 10 300 250 150]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.7 0.1 0.2] /N 1 >>
   /Extend [true true] >> shfill
grestore
0 setgray 0.6 setlinewidth
1 1 30 { /r exch def 120 200 r 3 mul 0 360 arc stroke } for
0.1 0.4 0.2 setrgbcolor 2 setlinewidth
550 150 moveto 1 1 11 { /k exch def k 150 mul cos 70 mul 480 add k 150 mul sin 70 mul 150 add lineto } for
closepath stroke
/Helvetica-Bold findfont 28 scalefont setfont
1 setgray 90 700 moveto (Gradients and curves) show
showpage
EOF

# 8: a slide with large flat colour areas.
cat >"$out/src/08-slide.ps" <<'EOF'
%!PS-Adobe-3.0
0.05 0.2 0.45 setrgbcolor 0 620 595 222 rectfill
0.9 0.5 0.1 setrgbcolor 0 600 595 20 rectfill
0.96 0.96 0.9 setrgbcolor 0 0 595 600 rectfill
1 setgray /Helvetica-Bold findfont 40 scalefont setfont
60 720 moveto (Printing at speed) show
/Helvetica findfont 20 scalefont setfont 60 680 moveto (What the filter does per page) show
0.1 setgray /Helvetica findfont 18 scalefont setfont
/b { /t exch def /yy exch def 0.9 0.5 0.1 setrgbcolor 70 yy 10 10 rectfill
     0.1 setgray 95 yy moveto t show } def
540 (Read the page once) b
500 (Compare each line with the one before) b
460 (Code runs of equal pixels) b
420 (Convert to grey only when asked) b
380 (Write in large blocks) b
0.05 0.2 0.45 setrgbcolor 380 60 180 180 rectfill
0.9 0.5 0.1 setrgbcolor 470 150 70 0 360 arc fill
showpage
EOF

# 10: a white page.
printf '%%!PS-Adobe-3.0\nshowpage\n' >"$out/src/10-white.ps"

for ps in "$out"/src/*.ps; do
    name=$(basename "$ps" .ps)
    if ! gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r300 -g${width}x${height} -dFIXEDMEDIA \
        -sOutputFile="$out/pages/$name.ppm" "$ps" >"$out/src/$name.log" 2>&1; then
        echo "make_corpus: Ghostscript failed on $ps:" >&2
        cat "$out/src/$name.log" >&2
        exit 1
    fi
done
"$photo" "$width" "$height" >"$out/pages/09-photo.ppm"

expected=$((width * height * 3))
count=0
for page in "$out"/pages/*.ppm; do
    size=$(stat -c %s "$page")
    if [ "$size" -lt "$expected" ] || [ "$size" -gt $((expected + 200)) ]; then
        echo "make_corpus: $page has $size bytes, not one $width x $height page" >&2
        exit 1
    fi
    count=$((count + 1))
done
cat "$out"/pages/*.ppm >"$out/corpus.ppm.part"
mv "$out/corpus.ppm.part" "$out/corpus.ppm"
echo "$stamp" >"$out/stamp"
echo "corpus: $count pages of $width x $height in $out/corpus.ppm"
