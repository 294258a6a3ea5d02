; The GIMP side of the plug-in's test. Each case loads an example document, gives it a path,
; runs plug-in-quillbend without a window and exports the layer; "qbtest:" lines tell the
; test script whether the run succeeded and whether the image was changed.

(define (qb-say . words) (gimp-message (apply string-append "qbtest: " words)))

(define (qb-load file)
  (car (gimp-file-load RUN-NONINTERACTIVE file file)))

(define (qb-layer image) (car (gimp-image-get-active-layer image)))

(define (qb-import image svg name)
  (gimp-vectors-import-from-file image svg FALSE FALSE)
  (let ((v (aref (cadr (gimp-image-get-vectors image)) 0)))
    (gimp-item-set-name v name)
    (gimp-image-set-active-vectors image v)))

; A path whose knots lie far outside the canvas (beyond what the module's records hold).
(define (qb-far-path image name)
  (let ((v (car (gimp-vectors-new image name))))
    (gimp-image-insert-vectors image v 0 0)
    (gimp-vectors-stroke-new-from-points v 0 18
      (vector 20000 20 20000 20 20000 20  20100 300 20100 300 20100 300  20200 20 20200 20 20200 20) TRUE)
    (gimp-image-set-active-vectors image v)))

(define (qb-export image drawable file)
  (file-png-save2 RUN-NONINTERACTIVE image drawable file file 0 9 0 0 0 0 0 0 0))

(define (qb-ellipse image) (gimp-image-select-ellipse image CHANNEL-OP-REPLACE 170 70 300 260))

; Runs the plug-in on the prepared image and reports; the image counts as clean before.
(define (qb-run name image settings out)
  (gimp-image-clean-all image)
  (let* ((layer (qb-layer image))
         (ran (catch #f (plug-in-quillbend RUN-NONINTERACTIVE image layer settings) #t)))
    (qb-say name " ran=" (if ran "1" "0") " dirty=" (if (= 0 (car (gimp-image-is-dirty image))) "0" "1"))
    (qb-export image layer (string-append out "/" name ".png"))
    (gimp-image-delete image)))

(define (qb-case name document svg settings out)
  (let ((image (qb-load document)))
    (if (not (equal? svg "")) (qb-import image svg name))
    (qb-run name image settings out)))

(define (qb-all ex tests out)
  (let ((doc (lambda (n) (string-append ex "/documents/" n ".png")))
        (path (lambda (n) (string-append ex "/paths/" n ".svg")))
        (preset (lambda (n) (string-append ex "/presets/" n ".qbx")))
        (style (lambda (n) (string-append ex "/styles/" n ".qbrec"))))
    ; The default style first, while the plug-in's folder holds no remembered settings.
    (qb-case "default" (doc "gradient") (path "star") "" out)
    (qb-case "gold" (doc "gradient") (path "word") (preset "gold") out)
    (qb-case "chrome" (doc "gray") (path "star") (preset "chrome") out)
    ; Smooth knots, closed and open strokes.
    (qb-case "smooth" (doc "gradient") (string-append tests "/smooth.svg") (preset "pillow") out)
    (qb-case "glass" (doc "transparent") (path "word") (style "glass") out)
    ; The selection: an antialiased ellipse, saved for the command's run as well.
    (let ((image (qb-load (doc "gradient"))))
      (qb-import image (path "star") "selection")
      (qb-ellipse image)
      (qb-export image (car (gimp-image-get-selection image)) (string-append out "/selection-mask.png"))
      (qb-run "selection" image (preset "gold") out))
    ; A layer mask made from the same ellipse.
    (let* ((image (qb-load (doc "transparent"))) (layer (qb-layer image)))
      (qb-import image (path "star") "layer-mask")
      (qb-ellipse image)
      (gimp-layer-add-mask layer (car (gimp-layer-create-mask layer ADD-MASK-SELECTION)))
      (gimp-selection-none image)
      (qb-export image (car (gimp-layer-get-mask layer)) (string-append out "/layer-mask-mask.png"))
      (qb-run "layer-mask" image (preset "stone") out))
    ; A 16-bit image: read as 8 bits, converted when the result is written.
    (let ((image (qb-load (doc "gradient"))))
      (gimp-image-convert-precision image PRECISION-U16-GAMMA)
      (qb-import image (path "star") "precision")
      (qb-run "precision" image (preset "gold") out))
    ; What is refused: the image stays as it was.
    (qb-case "no-path" (doc "gradient") "" "" out)
    (let ((image (qb-load (doc "gradient"))))
      (qb-far-path image "invalid-path")
      (qb-run "invalid-path" image "" out))
    (let ((image (qb-load (doc "transparent"))))
      (qb-import image (path "star") "locked-alpha")
      (gimp-layer-set-lock-alpha (qb-layer image) TRUE)
      (qb-run "locked-alpha" image "" out))
    (qb-case "bad-settings" (doc "gradient") (path "star") (string-append out "/missing.qbx") out)
    (qb-say "done")))

; The dialog, with a preset chosen: the plug-in saves a picture of it once the preview shows
; the result and then cancels, which must leave the image as it was.
(define (qb-dialog ex preset out)
  (let ((image (qb-load (string-append ex "/documents/gradient.png"))))
    (qb-import image (string-append ex "/paths/word.svg") "dialog")
    (gimp-image-clean-all image)
    (let ((ran (catch #f (plug-in-quillbend RUN-INTERACTIVE image (qb-layer image) preset) #t)))
      (qb-say "dialog ran=" (if ran "1" "0") " dirty=" (if (= 0 (car (gimp-image-is-dirty image))) "0" "1")))
    (qb-export image (qb-layer image) (string-append out "/dialog.png"))
    (qb-say "done")))
