{ A Free Pascal host of the library through the manual's unit (docs/hosts/pascal.md), which
  tests/docs/host_test.py extracts into QkImage.pas, with the page's example as example.inc.
  Free Pascal programs run with the floating-point exceptions unmasked, as Delphi's do. }
program PascalHost;

{$MODE DELPHI}

uses
  Math, QkImage;

const
  Columns: array[0..9] of Word = (0, 1, 2, 4, 5, 7, 8, 9, 11, 12);

var
  Failures: Integer = 0;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then
    WriteLn('ok: ', What)
  else
  begin
    WriteLn('FAILED: ', What);
    Inc(Failures);
  end;
end;

function Bytes(const B: array of Byte): string;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to High(B) do
    Result := Result + HexStr(B[I], 2) + ' ';
end;

procedure Describe(out R: TBufferInfo; Data: Pointer; Width, Height, Pitch, Format: Int32);
begin
  FillChar(R, SizeOf(R), 0);
  R.Pitch := Pitch;
  R.DataAdress := NativeUInt(Data);
  R.Width := Width;
  R.Height := Height;
  R.Depth := 24;
  R.Format := Format;
end;

procedure TheExample;
var
  Src: TBufferInfo;
  Pixels: array of Byte;
  I: Integer;
begin
  SetLength(Pixels, 640 * 480 * 3);
  for I := 0 to High(Pixels) do
    Pixels[I] := 100;
  {$I example.inc}
  Check((Pixels[0] = 60) and (Pixels[1] = 100) and (Pixels[2] = 130) and (Pixels[High(Pixels)] = 130),
    'the page''s example: multiply by 1.3, 1, 0.6 in place');
end;

var
  Src, Dst: TBufferInfo;
  Px, Out: array[0..11] of Byte;
  Words: array[0..13] of Word;
  Scaled: array[0..9] of Word;
  I: Integer;
  Ok: Boolean;
  Csr: DWord;
begin
  Check(((SizeOf(Pointer) = 4) and (SizeOf(TBufferInfo) = 108)) or ((SizeOf(Pointer) = 8) and (SizeOf(TBufferInfo) = 112)),
    'record size 108 on 32-bit, 112 on 64-bit');
  Check((PtrUInt(@Src.Pitch) - PtrUInt(@Src) = 56) and (PtrUInt(@Src.DataAdress) - PtrUInt(@Src) = 72) and
    (PtrUInt(@Src.Width) - PtrUInt(@Src) = 92) and (PtrUInt(@Src.Height) - PtrUInt(@Src) = 96) and
    (PtrUInt(@Src.Depth) - PtrUInt(@Src) = 100) and (PtrUInt(@Src.Format) - PtrUInt(@Src) = 104),
    'field offsets 56, 72, 92, 96, 100, 104');

  TheExample;

  { 32-bit float weights (Single), in place: pure red becomes grey 76 }
  Px[0] := 0; Px[1] := 0; Px[2] := 255;
  Describe(Src, @Px, 1, 1, 3, 3);
  Check(qk_image_monochrome(@Src, 0.299, 0.587, 0.114, nil) = 0, 'monochrome returns 0');
  Check((Px[0] = $4C) and (Px[1] = $4C) and (Px[2] = $4C), 'monochrome: ' + Bytes(Px[0..2]));

  { nine floats in order: the matrix swapping red and blue }
  Px[0] := 1; Px[1] := 2; Px[2] := 3;
  qk_image_lintform(@Src, 0, 0, 1, 0, 1, 0, 1, 0, 0, nil);
  Check((Px[0] = 3) and (Px[1] = 2) and (Px[2] = 1), 'lintform swaps red and blue: ' + Bytes(Px[0..2]));

  { negative integers; into a destination, the source untouched }
  Px[0] := 200; Px[1] := 100; Px[2] := 50;
  FillChar(Out, SizeOf(Out), $EE);
  Describe(Dst, @Out, 1, 1, 3, 3);
  qk_image_shr_add(@Src, 1, 2, 3, 10, 20, -30, @Dst);
  Check((Out[0] = 251) and (Out[1] = 45) and (Out[2] = 35) and (Out[3] = $EE) and (Px[0] = 200),
    'shr_add into a destination: ' + Bytes(Out[0..3]));

  { scale: the destination is argument 6 of 7 }
  for I := 0 to 13 do
    Words[I] := I;
  FillChar(Scaled, SizeOf(Scaled), 0);
  Describe(Src, @Words, 14, 1, 28, 1);
  Describe(Dst, @Scaled, 10, 1, 20, 1);
  I := qk_image_scale(@Src, 14, 1, 10, 1, @Dst, 0);
  Check(I = 0, 'scale returns 0');
  Ok := True;
  for I := 0 to 9 do
    if Scaled[I] <> Columns[I] then
      Ok := False;
  Check(Ok, 'scale 14 to 10 takes columns 0 1 2 4 5 7 8 9 11 12');

  { with exceptions unmasked: NaN and infinite factors, and a tolerance of 0 (0 / 0 inside) }
  Csr := GetMXCSR;
  Px[0] := 10; Px[1] := 10; Px[2] := 10;
  Describe(Src, @Px, 1, 1, 3, 3);
  qk_image_multiply(@Src, 2.1e8, Infinity, NaN, nil);
  Check((Px[0] = 0) and (Px[1] = 0) and (Px[2] = 255), 'multiply by NaN, infinity, 2.1e8: ' + Bytes(Px[0..2]));
  Px[0] := 30; Px[1] := 20; Px[2] := 10;
  qk_image_zamena(@Src, 10, 20, 30, 200, 100, 50, 0, nil);
  Check((Px[0] = 0) and (Px[1] = 0) and (Px[2] = 0), 'zamena with tolerance 0 writes the match black');
  Check(GetMXCSR = Csr, 'the host''s MXCSR comes back: ' + HexStr(GetMXCSR, 4));

  { a source of nil: the error box (on standard error here), result 1 }
  Check(qk_image_not(nil, nil) = 1, 'a source of nil shows the box and returns 1');

  if Failures > 0 then
    Halt(1);
  WriteLn('all passed');
end.
