// A Go host of qkimage.dll through the manual's declarations (docs/hosts/go.md), which
// tests/docs/host_test.py extracts into the package qkhost/qkimage, with the page's example
// as the body of example in example.go. Built for windows/386, run under Wine.
package main

import (
	"fmt"
	"math"
	"os"
	"unsafe"

	"qkhost/qkimage"
)

var failures = 0

func check(ok bool, what string) {
	if ok {
		fmt.Println("ok: " + what)
	} else {
		fmt.Println("FAILED: " + what)
		failures++
	}
}

func describe(data unsafe.Pointer, width, height, pitch, format int32) qkimage.BufferInfo {
	return qkimage.BufferInfo{Pitch: pitch, DataAdress: uintptr(data), Width: width, Height: height, Depth: 24, Format: format}
}

func main() {
	var r qkimage.BufferInfo
	want := uintptr(108)
	if unsafe.Sizeof(uintptr(0)) == 8 {
		want = 112
	}
	check(unsafe.Sizeof(r) == want, fmt.Sprintf("record size %d", unsafe.Sizeof(r)))
	check(unsafe.Offsetof(r.Pitch) == 56 && unsafe.Offsetof(r.DataAdress) == 72 && unsafe.Offsetof(r.Width) == 92 &&
		unsafe.Offsetof(r.Height) == 96 && unsafe.Offsetof(r.Depth) == 100 && unsafe.Offsetof(r.Format) == 104,
		"field offsets 56, 72, 92, 96, 100, 104")

	pixels := make([]byte, 640*480*3)
	for i := range pixels {
		pixels[i] = 100
	}
	example(pixels)
	check(pixels[0] == 60 && pixels[1] == 100 && pixels[2] == 130 && pixels[len(pixels)-1] == 130,
		fmt.Sprintf("the page's example: multiply by 1.3, 1, 0.6 in place: % X", pixels[:3]))

	px := make([]byte, 4)
	src := describe(unsafe.Pointer(&px[0]), 1, 1, 3, 3)

	copy(px, []byte{0, 0, 255})
	check(qkimage.Monochrome(&src, 0.299, 0.587, 0.114, nil) == 0, "monochrome returns 0")
	check(px[0] == 0x4C && px[1] == 0x4C && px[2] == 0x4C, fmt.Sprintf("monochrome: % X", px[:3]))

	copy(px, []byte{1, 2, 3})
	qkimage.Lintform(&src, 0, 0, 1, 0, 1, 0, 1, 0, 0, nil)
	check(px[0] == 3 && px[1] == 2 && px[2] == 1, fmt.Sprintf("lintform swaps red and blue: % X", px[:3]))

	out := []byte{0xEE, 0xEE, 0xEE, 0xEE}
	dst := describe(unsafe.Pointer(&out[0]), 1, 1, 3, 3)
	copy(px, []byte{200, 100, 50})
	qkimage.ShrAdd(&src, 1, 2, 3, 10, 20, -30, &dst)
	check(out[0] == 251 && out[1] == 45 && out[2] == 35 && out[3] == 0xEE && px[0] == 200,
		fmt.Sprintf("shr_add into a destination: % X", out))

	words := make([]uint16, 14)
	for i := range words {
		words[i] = uint16(i)
	}
	scaled := make([]uint16, 10)
	from := describe(unsafe.Pointer(&words[0]), 14, 1, 28, 1)
	to := describe(unsafe.Pointer(&scaled[0]), 10, 1, 20, 1)
	result := qkimage.Scale(&from, 14, 1, 10, 1, &to, 0)
	check(result == 0 && fmt.Sprint(scaled) == "[0 1 2 4 5 7 8 9 11 12]", fmt.Sprint("scale 14 to 10 takes columns ", scaled))

	copy(px, []byte{10, 10, 10})
	qkimage.Multiply(&src, 2.1e8, float32(math.Inf(1)), float32(math.NaN()), nil)
	check(px[0] == 0 && px[1] == 0 && px[2] == 255, fmt.Sprintf("multiply by NaN, infinity, 2.1e8: % X", px[:3]))

	if failures > 0 {
		os.Exit(1)
	}
	fmt.Println("all passed")
}
