object MajorForm: TMajorForm
  Left = 283
  Top = 197
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsDialog
  Caption = 'MajorForm'
  ClientHeight = 312
  ClientWidth = 789
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poDesktopCenter
  OnClose = FormClose
  OnCloseQuery = FormCloseQuery
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object InfoLabel: TLabel
    Left = 8
    Top = 232
    Width = 625
    Height = 18
    AutoSize = False
    Caption = 'InfoLabel'
  end
  object DFUFileNameLabel: TLabel
    Left = 224
    Top = 120
    Width = 553
    Height = 41
    AutoSize = False
    WordWrap = True
  end
  object DfuDeviceLabel: TLabel
    Left = 240
    Top = 32
    Width = 545
    Height = 18
    AutoSize = False
  end
  object ElapsedLabel: TLabel
    Left = 640
    Top = 232
    Width = 137
    Height = 18
    AutoSize = False
  end
  object HintLabel: TLabel
    Left = 8
    Top = 280
    Width = 769
    Height = 18
    AutoSize = False
    Caption = 'HintLabel'
  end
  object ConfigInfoLabel: TLabel
    Left = 8
    Top = 64
    Width = 777
    Height = 18
    AutoSize = False
    Caption = 'ConfigInfoLabel'
  end
  object BdAddrInfoLabel: TLabel
    Left = 8
    Top = 88
    Width = 777
    Height = 18
    AutoSize = False
    Caption = 'BdAddrInfoLabel'
  end
  object RefreshUSBConnectionButton: TButton
    Left = 8
    Top = 16
    Width = 209
    Height = 41
    Caption = 'Refresh USB connection'
    TabOrder = 0
    OnClick = RefreshUSBConnectionButtonClick
  end
  object StartDFUUpgradeButton: TButton
    Left = 8
    Top = 176
    Width = 209
    Height = 41
    Caption = 'Start firmware upgrade'
    TabOrder = 1
    OnClick = StartDFUUpgradeButtonClick
  end
  object OpenDfuFileButton: TButton
    Left = 8
    Top = 120
    Width = 209
    Height = 41
    Caption = 'Select firmware file...'
    TabOrder = 2
    OnClick = OpenDfuFileButtonClick
  end
  object ExitButton: TButton
    Left = 592
    Top = 176
    Width = 185
    Height = 41
    Caption = 'Exit'
    TabOrder = 3
    OnClick = ExitButtonClick
  end
  object UpgradeProgressBar: TProgressBar
    Left = 8
    Top = 256
    Width = 769
    Height = 17
    Min = 0
    Max = 100
    Smooth = True
    Step = 1
    TabOrder = 4
  end
  object CheckUSBConnectionTimer: TTimer
    Interval = 10
    OnTimer = CheckUSBConnectionTimerTimer
  end
  object OpenDialog1: TOpenDialog
    Filter = 'firmware file (*.dfu)|*.dfu'
  end
  object ProgressTimer: TTimer
    Enabled = False
    Interval = 100
    OnTimer = ProgressTimerTimer
  end
  object BlinkHintTextTimer: TTimer
    Interval = 600
    OnTimer = BlinkHintTextTimerTimer
  end
end
