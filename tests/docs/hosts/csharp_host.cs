// A C# host of the library through the manual's declarations (docs/hosts/csharp.md), which
// tests/docs/host_test.py extracts into QkImage.cs, with the page's example as the body of
// Example.Run in Example.cs.
using System;
using System.Runtime.InteropServices;
using QkImage;

static class CSharpHost
{
    static int failures = 0;

    static void Check(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok: " : "FAILED: ") + what);
        if (!ok) failures++;
    }

    static string Bytes(byte[] b, int count)
    {
        var s = "";
        for (int i = 0; i < count; i++) s += b[i].ToString("X2") + " ";
        return s;
    }

    // A record over pinned pixels; the caller frees the handle.
    static BufferInfo Describe(GCHandle pin, int width, int height, int pitch, int format)
    {
        return new BufferInfo { Pitch = pitch, DataAdress = pin.AddrOfPinnedObject(), Width = width, Height = height,
                                Depth = 24, Format = format };
    }

    static int Main()
    {
        int size = Marshal.SizeOf(typeof(BufferInfo));
        Check(size == (IntPtr.Size == 8 ? 112 : 108), "record size " + size + " with " + IntPtr.Size + "-byte pointers");
        Check((int)Marshal.OffsetOf(typeof(BufferInfo), "Pitch") == 56 &&
              (int)Marshal.OffsetOf(typeof(BufferInfo), "DataAdress") == 72 &&
              (int)Marshal.OffsetOf(typeof(BufferInfo), "Width") == 92 &&
              (int)Marshal.OffsetOf(typeof(BufferInfo), "Height") == 96 &&
              (int)Marshal.OffsetOf(typeof(BufferInfo), "Depth") == 100 &&
              (int)Marshal.OffsetOf(typeof(BufferInfo), "Format") == 104, "field offsets 56, 72, 92, 96, 100, 104");

        var pixels = new byte[640 * 480 * 3];
        for (int i = 0; i < pixels.Length; i++) pixels[i] = 100;
        Example.Run(pixels);
        Check(pixels[0] == 60 && pixels[1] == 100 && pixels[2] == 130 && pixels[pixels.Length - 1] == 130,
              "the page's example: multiply by 1.3, 1, 0.6 in place: " + Bytes(pixels, 3));

        var px = new byte[4];
        var pin = GCHandle.Alloc(px, GCHandleType.Pinned);
        var src = Describe(pin, 1, 1, 3, 3);

        px[0] = 0; px[1] = 0; px[2] = 255;
        Check(Qk.qk_image_monochrome(src, 0.299f, 0.587f, 0.114f, null) == 0, "monochrome returns 0");
        Check(px[0] == 0x4C && px[1] == 0x4C && px[2] == 0x4C, "monochrome: " + Bytes(px, 3));

        px[0] = 1; px[1] = 2; px[2] = 3;
        Qk.qk_image_lintform(src, 0, 0, 1, 0, 1, 0, 1, 0, 0, null);
        Check(px[0] == 3 && px[1] == 2 && px[2] == 1, "lintform swaps red and blue: " + Bytes(px, 3));

        var outBytes = new byte[] { 0xEE, 0xEE, 0xEE, 0xEE };
        var outPin = GCHandle.Alloc(outBytes, GCHandleType.Pinned);
        px[0] = 200; px[1] = 100; px[2] = 50;
        Qk.qk_image_shr_add(src, 1, 2, 3, 10, 20, -30, Describe(outPin, 1, 1, 3, 3));
        Check(outBytes[0] == 251 && outBytes[1] == 45 && outBytes[2] == 35 && outBytes[3] == 0xEE && px[0] == 200,
              "shr_add into a destination: " + Bytes(outBytes, 4));
        outPin.Free();

        var words = new ushort[14];
        for (int i = 0; i < 14; i++) words[i] = (ushort)i;
        var scaled = new ushort[10];
        var wordsPin = GCHandle.Alloc(words, GCHandleType.Pinned);
        var scaledPin = GCHandle.Alloc(scaled, GCHandleType.Pinned);
        int r = Qk.qk_image_scale(Describe(wordsPin, 14, 1, 28, 1), 14, 1, 10, 1, Describe(scaledPin, 10, 1, 20, 1), 0);
        Check(r == 0 && string.Join(" ", scaled) == "0 1 2 4 5 7 8 9 11 12",
              "scale 14 to 10 takes columns " + string.Join(" ", scaled));
        wordsPin.Free();
        scaledPin.Free();

        px[0] = 10; px[1] = 10; px[2] = 10;
        Qk.qk_image_multiply(src, 2.1e8f, float.PositiveInfinity, float.NaN, null);
        Check(px[0] == 0 && px[1] == 0 && px[2] == 255, "multiply by NaN, infinity, 2.1e8: " + Bytes(px, 3));

        Check(Qk.qk_image_not(null, null) == 1, "a null source shows the box and returns 1");
        pin.Free();

        if (failures > 0) return 1;
        Console.WriteLine("all passed");
        return 0;
    }
}
