// Puts the engine's frames (blue, green, red, unused) on the canvas without
// allocating per frame and without reading anything back: with WebGL on a
// GPU the bytes go up as they are into a texture and the shader swaps red and
// blue; otherwise a 2D canvas gets them through one ImageData, made again
// only on a resize.
//
// WebGL drawn in software is not used: without a GPU the browser renders it
// with a software rasteriser (SwiftShader in Chromium) and its software
// compositor reads the whole drawing buffer back after every frame ("GPU
// stall due to ReadPixels" in Chromium's log), which at 1280x720 cost two
// thirds of the frame rate. A 2D canvas is in memory there already, so
// nothing is read back. (failIfMajorPerformanceCaveat does not refuse
// SwiftShader, so the renderer's name is asked, on a canvas of its own: a
// canvas that has given a WebGL context cannot give a 2D one.)
const VERTEX = `attribute vec2 corner; varying vec2 at;
void main() { at = vec2(corner.x, -corner.y) * 0.5 + 0.5; gl_Position = vec4(corner, 0.0, 1.0); }`;
const FRAGMENT = `precision mediump float; uniform sampler2D frame; varying vec2 at;
void main() { gl_FragColor = vec4(texture2D(frame, at).bgr, 1.0); }`;

const SOFTWARE_RENDERERS = /SwiftShader|llvmpipe|softpipe|Software Rasterizer|Microsoft Basic Render/i;

export function createPicture(canvas) {
  return (webglOnGpu() && createGlPicture(canvas)) || createCanvasPicture(canvas);
}

// False where WebGL is missing or drawn in software; true where the browser
// does not tell its renderer.
function webglOnGpu() {
  const gl = document.createElement('canvas').getContext('webgl');
  if (!gl) return false;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return !SOFTWARE_RENDERERS.test(renderer);
}

function createGlPicture(canvas) {
  const gl = canvas.getContext('webgl', { alpha: false, antialias: false, preserveDrawingBuffer: false });
  if (!gl) return null;
  const shader = (type, source) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    return s;
  };
  const program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER, VERTEX));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, FRAGMENT));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, 'corner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
  let width = 0;
  let height = 0;
  return {
    kind: 'webgl',
    draw(pixels, w, h) {
      if (w !== width || h !== height) {
        width = w;
        height = h;
        canvas.width = w;
        canvas.height = h;
        gl.viewport(0, 0, w, h);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      } else {
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      }
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
  };
}

function createCanvasPicture(canvas) {
  const context = canvas.getContext('2d', { alpha: false });
  let image = null;
  let words = null;
  let pixelsSeen = null;
  let source = null;
  return {
    kind: '2d',
    draw(pixels, w, h) {
      if (image === null || image.width !== w || image.height !== h) {
        canvas.width = w;
        canvas.height = h;
        image = context.createImageData(w, h);
        words = new Uint32Array(image.data.buffer);
      }
      if (pixels !== pixelsSeen) {
        // The engine's view changes only on a resize or a growth of its memory.
        pixelsSeen = pixels;
        source = new Uint32Array(pixels.buffer, pixels.byteOffset, w * h);
      }
      swizzle(source, words);
      context.putImageData(image, 0, 0);
    },
  };
}

// Blue-green-red-unused words to the canvas's red-green-blue-opaque (both
// little-endian): red and blue swap places, the fourth byte becomes 255.
export function swizzle(source, target) {
  for (let i = 0, n = source.length; i < n; ++i) {
    const p = source[i];
    target[i] = 0xff000000 | ((p & 0xff) << 16) | (p & 0xff00) | ((p >>> 16) & 0xff);
  }
}
